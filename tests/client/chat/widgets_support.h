#pragma once
// Helpers of the chat window tests: an offscreen application, a conversation host that
// records what a tab asks of it, a sound sink, and readers of what a view's document holds.

#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/chat/chat_sounds.h"
#include "client/chat/chat_tab_host.h"

namespace talvenor::chat::testing {

inline void EnsureApp() {
  if (qApp) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "chat_widgets_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // for the whole run
}

inline bool WaitFor(const std::function<bool()>& done,
                    std::chrono::seconds limit = std::chrono::seconds(40)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class TRecordingSounds : public IChatSounds {
 public:
  void Play(TChatSound sound) override { Played.push_back(sound); }
  std::vector<TChatSound> Played;
};

class TRecordingHost : public IChatTabHost {
 public:
  struct THistoryAsk {
    std::string Login;
    TDateTime Start, End;
  };

  std::string OwnLogin() const override { return Own; }
  std::string ShownName(const std::string& login) const override {
    auto it = Names.find(login);
    return it == Names.end() ? login : it->second;
  }
  void SendText(const std::string& to, const std::string& text) override {
    Sent.emplace_back(to, text);
  }
  void LoadHistory(const std::string& login, TDateTime start, TDateTime end) override {
    Asked.push_back({login, start, end});
  }
  bool InFront(const TfrChatUser&) const override { return Front; }
  void ShowAlertChat(const std::string& caption, const std::string& text,
                     const std::string& sender) override {
    Alerts.push_back(caption + "|" + text + "|" + sender);
  }
  void PlaySound(TChatSound sound) override { Sounds.Play(sound); }
  std::optional<QString> AskText(const QString& title, const QString& prompt,
                                 const QString& initial) override {
    Prompts.push_back(title + "|" + prompt + "|" + initial);
    if (Answers.empty()) return std::nullopt;
    auto a = Answers.front();
    Answers.pop_front();
    return a;
  }

  std::string Own = "admin";
  std::map<std::string, std::string> Names;  // login -> full name
  bool Front = false;
  std::vector<std::pair<std::string, std::string>> Sent;
  std::vector<THistoryAsk> Asked;
  std::vector<std::string> Alerts;
  TRecordingSounds Sounds;
  std::deque<std::optional<QString>> Answers;
  std::vector<QString> Prompts;
};

// A run of text with one format, as the view's document holds it.
struct TRun {
  QString Text;
  QString Color;  // the foreground colour's name, empty when none is set
  bool Bold = false;
  QString Href;   // a link's target
  QString Image;  // an image's name
};

inline std::vector<TRun> Runs(const QTextDocument& doc) {
  std::vector<TRun> out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      const QTextCharFormat cf = f.charFormat();
      TRun r;
      r.Text = f.text();
      if (cf.hasProperty(QTextFormat::ForegroundBrush)) r.Color = cf.foreground().color().name();
      r.Bold = cf.fontWeight() >= QFont::Bold;
      if (cf.isAnchor()) r.Href = cf.anchorHref();
      if (cf.isImageFormat()) r.Image = cf.toImageFormat().name();
      out.push_back(r);
    }
  }
  return out;
}

}  // namespace talvenor::chat::testing
