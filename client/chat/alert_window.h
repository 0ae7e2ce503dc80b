#pragma once
// The pop-up alert window (`TfrmAlert`, "Сообщения"): a small frameless window that stays on
// top in the bottom right corner of the screen's available area (above the panels), lists
// the notices received since it last opened, newest first, shows one at a time with arrows
// to page through them, closes itself 15 seconds after the last notice unless the user is
// away, and opens the sender's conversation when a chat notice is clicked. The hub hands it
// its notices (IAlerts): plain notices such as the IB lock warnings, and chat messages.
// Texts arrive as they were written; the window renders them itself (chat messages with
// their tags and smiles, plain notices as text with their line breaks), so no sender can
// put markup into it. UI thread; one per program, made before the hub and outliving it.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "client/core/alerts.h"

class QLabel;
class QPropertyAnimation;
class QToolButton;

namespace talvenor::client {
class TDM;
}

namespace talvenor::chat {

class TChatView;
class TfrChat;

struct TAlert {
  QString Caption;
  QString Text;  // the body as HTML
  bool OpenChatDialog = false;
  QString ChatUser;    // the sender of a chat notice
  std::string Source;  // what the notice was made from, to tell a repeat
};

class TfrmAlert : public QWidget, public client::IAlerts {
  Q_OBJECT

 public:
  explicit TfrmAlert(QWidget* parent = nullptr);
  ~TfrmAlert() override;

  // The user's own status decides whether the timer closes the window (not while away).
  void SetHub(const client::TDM* dm) { dm_ = dm; }
  // Where a click on a chat notice opens the conversation; the main window's chat page.
  void SetChat(TfrChat* chat) { chat_ = chat; }
  // Whether showing and closing slide; on by default.
  void SetAnimated(bool on) { animated_ = on; }

  // IAlerts
  void ShowAlert(const std::string& caption, const std::string& text) override;
  void ShowAlertChat(const std::string& caption, const std::string& text,
                     const std::string& sender) override;

  void AddAlert(const QString& sCaption, const std::string& sText);
  void AddAlertChat(const QString& sCaption, const std::string& sText, const QString& FromUser);
  // Shows the current notice: "caption (i/n)" in the title, its text in the body.
  void UpdateActiveAlert();
  void ClearAlerts();
  void Next();
  void Previous();
  // The close button and the timer: the list is emptied and the window slides away.
  void CloseAlerts();
  // A press on the body: a chat notice opens its conversation, a plain one nothing.
  void ClickActive();
  // One tick of the 15-second timer.
  void TimerTick();

  const std::vector<TAlert>& AlertList() const { return alerts_; }
  int ActiveIndex() const { return active_; }
  QString TitleText() const;
  TChatView* TextView() const { return body_; }
  const QTimer& Timer() const { return timer_; }

  // The window's top left corner in the bottom right corner of `available` (the screen
  // without its panels).
  static QPoint Placement(const QRect& available, QSize window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // `listed` false: an empty text, which only refreshes the window and its timer.
  void Add(TAlert alert, bool listed);
  void ShowWindow();
  void RestartTimer();

  const client::TDM* dm_ = nullptr;
  QPointer<TfrChat> chat_;
  bool animated_ = true;
  std::vector<TAlert> alerts_;  // newest first
  int active_ = 0;
  QTimer timer_;
  QWidget* title_bar_ = nullptr;
  QLabel* title_ = nullptr;
  QToolButton* close_ = nullptr;
  QToolButton* previous_ = nullptr;
  QToolButton* next_ = nullptr;
  TChatView* body_ = nullptr;
  QPropertyAnimation* slide_ = nullptr;
  QPoint drag_offset_;
  bool dragging_ = false;
};

}  // namespace talvenor::chat
