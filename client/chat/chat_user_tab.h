#pragma once
// One conversation of the chat page (`TfrChatUser`): the conversation view on top, below it
// the formatting toolbar, the input box and "Отправить". It renders every line the hub
// hands it, shows history answers, sends what the user types through its host, and raises
// an alert with a sound when a message arrives while the conversation is not in front.
// UI thread; lives as long as its tab.

#include <QDateTime>
#include <QWidget>

#include "client/chat/chat_tab_host.h"
#include "common/value.h"

class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QAction;

namespace talvenor::chat {

class TChatView;
class TConversationView;

class TfrChatUser : public QWidget {
  Q_OBJECT

 public:
  TfrChatUser(IChatTabHost& host, QString login, QWidget* parent = nullptr);
  ~TfrChatUser() override;

  // The correspondent, as the tab was opened for.
  const QString& Login() const { return login_; }

  // One line of the conversation (TMessageKind): 0 the user's own, 1 received, 2 a failure.
  // `uname` heads it, `when` is the local time the hub handled it. An empty text adds
  // nothing.
  void AddMessage(const QString& uname, const QString& text, const QDateTime& when,
                  int message_typ);
  // Replaces the conversation with a history answer; later lines are appended to it.
  void LoadMsg(const TDataSet& table);

  enum class THistoryRange { Week, Month, All };
  // Asks the server for the history up to `now`: the last 7 days, one calendar month, or
  // everything.
  void AskHistory(THistoryRange range, const QDateTime& now = QDateTime::currentDateTime());

  // "Отправить": the input box's lines, each ended by CR LF, go to the correspondent.
  void SendMsgToUser();
  // The formatting buttons, on the input box's selection.
  void WrapSelection(const QString& open, const QString& close);
  void InsertLink();
  void InsertQuote();
  void OpenSmiles();
  void AppendSmile(int index);

  TConversationView* ChatMsg() const { return view_; }
  QPlainTextEdit* memChat() const { return input_; }
  QPushButton* btnSendMessage() const { return send_; }
  QToolButton* btnSmiles() const { return smiles_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QToolButton* ToolButton(const QIcon& icon, const QString& hint);

  IChatTabHost& host_;
  QString login_;
  TConversationView* view_ = nullptr;
  QPlainTextEdit* input_ = nullptr;
  QPushButton* send_ = nullptr;
  QToolButton* smiles_ = nullptr;
};

}  // namespace talvenor::chat
