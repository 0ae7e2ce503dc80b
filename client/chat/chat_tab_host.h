#pragma once
// What a conversation tab needs from the chat page that holds it: the session, sending and
// history through the hub, whether the tab is in front, alerts, sounds and the text prompts.
// The page implements it for the real program; tests can stand alone with their own.

#include <QString>

#include <optional>
#include <string>

#include "client/chat/chat_sounds.h"
#include "common/datetime.h"

namespace talvenor::chat {

class TfrChatUser;

class IChatTabHost {
 public:
  virtual ~IChatTabHost() = default;
  virtual std::string OwnLogin() const = 0;
  // How a user is named in headers and alerts: the full name, or the login when the user
  // has none (or is not in the table).
  virtual std::string ShownName(const std::string& login) const = 0;
  // Sends a message; the hub shows it in the tab as the user's own line at once.
  virtual void SendText(const std::string& to, const std::string& text) = 0;
  // Asks the server for the conversation with `login` from `start` to `end`; the rows come
  // later through the page.
  virtual void LoadHistory(const std::string& login, TDateTime start, TDateTime end) = 0;
  // True when the user can see `tab` now: the main window shown and not minimised, the chat
  // page current and the tab the current conversation.
  virtual bool InFront(const TfrChatUser& tab) const = 0;
  // A chat alert; `text` is the message as it arrived, the alert window renders it.
  virtual void ShowAlertChat(const std::string& caption, const std::string& text,
                             const std::string& sender) = 0;
  virtual void PlaySound(TChatSound sound) = 0;
  // A one-line text prompt; nothing when the user cancels.
  virtual std::optional<QString> AskText(const QString& title, const QString& prompt,
                                         const QString& initial) = 0;
};

}  // namespace talvenor::chat
