#pragma once
// The view of one conversation tab. It holds every entry of the conversation but shows only
// the latest ones (a window that grows as lines arrive), with a line at the top that brings
// earlier ones in on request. The rich-text engine's cost of any change grows with the
// whole document, so a tab that got a history of thousands of messages still takes a new
// message within a frame. UI thread.

#include "client/chat/chat_view.h"
#include "client/chat/conversation.h"

namespace talvenor::chat {

class TConversationView : public TChatView {
  Q_OBJECT

 public:
  // Entries shown after a history answer, and brought in by each request for earlier ones.
  static constexpr size_t kWindow = 200;
  // The link of the line at the top.
  static const QString& EarlierLink();

  explicit TConversationView(QWidget* parent = nullptr);

  // Replaces the conversation; the latest entries are shown, scrolled to the end.
  void ShowHistory(TConversation conversation);
  // Appends one entry (MessageEntry) and scrolls to it.
  void Append(std::string entry);
  // Shows up to kWindow more of the earlier entries.
  void ShowEarlier();

  size_t Held() const { return conversation_.size(); }
  size_t Shown() const { return conversation_.size() - first_shown_; }

  void OpenLink(const QString& href) override;

 private:
  // Renders the shown entries as a whole document.
  void Render();

  TConversation conversation_;
  size_t first_shown_ = 0;
};

}  // namespace talvenor::chat
