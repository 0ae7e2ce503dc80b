#include "client/chat/chat_user_tab.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include "client/chat/chat_document.h"
#include "client/chat/chat_images.h"
#include "client/chat/chat_text.h"
#include "client/chat/chat_view.h"
#include "client/chat/conversation_view.h"
#include "client/chat/link_dialog.h"
#include "client/chat/smile_images.h"
#include "client/chat/smile_picker.h"
#include "client/core/data_module.h"
#include "client/core/lock_watch.h"

namespace talvenor::chat {

namespace {

TDateTime ToDateTime(const QDateTime& t) {
  const QDate d = t.date();
  const QTime c = t.time();
  return TDateTime::FromParts(d.year(), d.month(), d.day(), c.hour(), c.minute(), c.second(),
                              c.msec());
}

QString ShownTime(TDateTime t) {
  return QString::fromStdString(client::FormatLockTime(t));
}

// A selection as plain text: the paragraph and line separators of rich text become line
// feeds, and no-break spaces plain spaces.
QString PlainSelection(const QTextCursor& c) {
  QString s = c.selectedText();
  s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  s.replace(QChar::LineSeparator, QLatin1Char('\n'));
  s.replace(QChar::Nbsp, QLatin1Char(' '));
  return s;
}

}  // namespace

TfrChatUser::TfrChatUser(IChatTabHost& host, QString login, QWidget* parent)
    : QWidget(parent), host_(host), login_(std::move(login)) {
  view_ = new TConversationView(this);
  view_->setObjectName(QStringLiteral("ChatMsg"));
  QFont view_font(QStringLiteral("Tahoma"));
  view_font.setPointSize(10);
  view_->document()->setDefaultFont(view_font);
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  auto* tools = new QHBoxLayout;
  tools->setSpacing(1);
  struct TFormat {
    TChatIcon Icon;
    const char* Hint;
    const char* Open;
    const char* Close;
  };
  static constexpr TFormat kFormats[] = {
      {TChatIcon::Bold, "Жирный", "[B]", "[/B]"},
      {TChatIcon::Italic, "Курсив", "[I]", "[/I]"},
      {TChatIcon::Underline, "Подчеркнутый", "[U]", "[/U]"},
      {TChatIcon::Strike, "Зачеркнутый", "[S]", "[/S]"},
  };
  for (const TFormat& f : kFormats) {
    QToolButton* b = ToolButton(ChatIcon(f.Icon), QString::fromUtf8(f.Hint));
    connect(b, &QToolButton::clicked, this, [this, f] {
      WrapSelection(QString::fromLatin1(f.Open), QString::fromLatin1(f.Close));
    });
    tools->addWidget(b);
  }
  QToolButton* link = ToolButton(ChatIcon(TChatIcon::Link), QStringLiteral("Вставить URL"));
  connect(link, &QToolButton::clicked, this, &TfrChatUser::InsertLink);
  tools->addWidget(link);
  QToolButton* quote = ToolButton(ChatIcon(TChatIcon::Quote), QStringLiteral("Цитирование"));
  connect(quote, &QToolButton::clicked, this, &TfrChatUser::InsertQuote);
  tools->addWidget(quote);
  smiles_ =
      ToolButton(QIcon(QPixmap::fromImage(SmileImage(0))), QStringLiteral("Вставить смайлик"));
  smiles_->setObjectName(QStringLiteral("btnSmiles"));
  connect(smiles_, &QToolButton::clicked, this, &TfrChatUser::OpenSmiles);
  tools->addWidget(smiles_);

  QToolButton* history =
      ToolButton(ChatIcon(TChatIcon::History), QStringLiteral("История переписки"));
  history->setText(QStringLiteral("История переписки"));
  history->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  history->setPopupMode(QToolButton::MenuButtonPopup);
  auto* menu = new QMenu(history);
  menu->setObjectName(QStringLiteral("PopupMenuHistory"));
  connect(menu->addAction(QStringLiteral("За последнюю неделю")), &QAction::triggered, this,
          [this] { AskHistory(THistoryRange::Week); });
  connect(menu->addAction(QStringLiteral("За последний месяц")), &QAction::triggered, this,
          [this] { AskHistory(THistoryRange::Month); });
  connect(menu->addAction(QStringLiteral("За все время")), &QAction::triggered, this,
          [this] { AskHistory(THistoryRange::All); });
  history->setMenu(menu);
  connect(history, &QToolButton::clicked, this, [this] { AskHistory(THistoryRange::Week); });
  tools->addWidget(history);
  tools->addStretch();

  input_ = new QPlainTextEdit(this);
  input_->setObjectName(QStringLiteral("memChat"));
  QFont input_font(QStringLiteral("Tahoma"));
  input_font.setPixelSize(13);
  input_->setFont(input_font);
  input_->setTabChangesFocus(true);
  input_->installEventFilter(this);
  const QFontMetrics fm(input_font);
  input_->setMinimumHeight(fm.lineSpacing() * 3 + 2 * input_->frameWidth() + 8);

  send_ = new QPushButton(QStringLiteral("Отправить"), this);
  send_->setObjectName(QStringLiteral("btnSendMessage"));
  connect(send_, &QPushButton::clicked, this, &TfrChatUser::SendMsgToUser);
  connect(input_, &QPlainTextEdit::textChanged, this,
          [this] { send_->setEnabled(!input_->document()->isEmpty()); });

  auto* bottom = new QWidget(this);
  auto* bottom_layout = new QVBoxLayout(bottom);
  bottom_layout->setContentsMargins(0, 0, 0, 0);
  bottom_layout->setSpacing(2);
  bottom_layout->addLayout(tools);
  auto* entry = new QHBoxLayout;
  entry->addWidget(input_, 1);
  entry->addWidget(send_, 0, Qt::AlignBottom);
  bottom_layout->addLayout(entry);

  // The input can be made taller at the expense of the conversation.
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(view_);
  split->addWidget(bottom);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 0);
  split->setChildrenCollapsible(false);
  // The conversation takes the room; the input starts at a few lines.
  split->setSizes({fm.lineSpacing() * 40, bottom->minimumSizeHint().height()});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(split);
}

TfrChatUser::~TfrChatUser() {
  // The input box goes after this object's members; its last signals must not reach them.
  disconnect(input_, nullptr, this, nullptr);
  input_->removeEventFilter(this);
}

QToolButton* TfrChatUser::ToolButton(const QIcon& icon, const QString& hint) {
  auto* b = new QToolButton(this);
  b->setIcon(icon);
  b->setToolTip(hint);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

void TfrChatUser::AddMessage(const QString& uname, const QString& text, const QDateTime& when,
                             int message_typ) {
  if (text.isEmpty()) return;
  const auto kind = static_cast<TMessageKind>(message_typ);
  const std::string raw = text.toStdString();
  // Headers name people as the tabs and the history do: by full name. "ОШИБКА!" stays.
  const std::string login = uname.toStdString();
  const std::string name = login == client::kChatErrorHeader ? login : host_.ShownName(login);
  view_->Append(MessageEntry(kind, name, raw, ShownTime(ToDateTime(when)).toStdString()));
  if (kind == mkOwn) return;
  // A failure is headed by "ОШИБКА!" or the user's own name, never by this conversation's
  // correspondent, so it always alerts; its alert opens this conversation.
  if (kind == mkReceived && host_.InFront(*this)) return;
  host_.ShowAlertChat(name, raw, kind == mkReceived ? login : login_.toStdString());
  host_.PlaySound(TChatSound::MsgIn);
}

void TfrChatUser::LoadMsg(const TDataSet& table) {
  TConversation conversation;
  conversation.SetHistory(ReadHistory(table), login_.toStdString(), host_.OwnLogin(),
                          &client::FormatLockTime);
  view_->ShowHistory(std::move(conversation));
}

void TfrChatUser::AskHistory(THistoryRange range, const QDateTime& now) {
  TDateTime start;
  switch (range) {
    case THistoryRange::Week: start = ToDateTime(now.addDays(-7)); break;
    case THistoryRange::Month: start = ToDateTime(now.addMonths(-1)); break;
    case THistoryRange::All: start = NoDateRangeMark(); break;
  }
  host_.LoadHistory(login_.toStdString(), start, ToDateTime(now));
}

void TfrChatUser::SendMsgToUser() {
  if (input_->document()->isEmpty()) return;
  QString text;
  for (const QString& line : input_->toPlainText().split(QLatin1Char('\n')))
    text += line + QStringLiteral("\r\n");
  host_.SendText(login_.toStdString(), text.toStdString());
  input_->clear();
  send_->setEnabled(false);
  input_->setFocus();
  host_.PlaySound(TChatSound::MsgSend);
}

void TfrChatUser::WrapSelection(const QString& open, const QString& close) {
  input_->setFocus();
  QTextCursor c = input_->textCursor();
  const QString selected = PlainSelection(c);
  c.insertText(open + selected + close);
  c.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, static_cast<int>(close.size()));
  input_->setTextCursor(c);
}

void TfrChatUser::InsertLink() {
  input_->setFocus();
  const auto link = AskLink(host_, PlainSelection(input_->textCursor()));
  if (!link) return;
  QTextCursor c = input_->textCursor();
  c.insertText(link->Tag);
  // The name sits just before the closing tag; select it.
  const int name_end = c.position() - static_cast<int>(QStringLiteral("[/URL]").size());
  c.setPosition(name_end - static_cast<int>(link->Name.size()));
  c.setPosition(name_end, QTextCursor::KeepAnchor);
  input_->setTextCursor(c);
  input_->setFocus();
}

void TfrChatUser::InsertQuote() {
  input_->setFocus();
  QString quoted = PlainSelection(view_->textCursor());
  if (quoted.isEmpty()) quoted = PlainSelection(input_->textCursor());
  QTextCursor c = input_->textCursor();
  c.insertText(QStringLiteral("[QUOTE]") + quoted + QStringLiteral("[/QUOTE]"));
  const int end = c.position() - static_cast<int>(QStringLiteral("[/QUOTE]").size());
  c.setPosition(end - static_cast<int>(quoted.size()));
  c.setPosition(end, QTextCursor::KeepAnchor);
  input_->setTextCursor(c);
}

void TfrChatUser::OpenSmiles() {
  TfrmSmiles* picker = TfrmSmiles::Open(smiles_);
  connect(picker, &TfrmSmiles::smileChosen, this, &TfrChatUser::AppendSmile);
}

void TfrChatUser::AppendSmile(int index) {
  const QString code = QString::fromStdString(SmileCode(index));
  if (code.isEmpty()) return;
  QTextCursor c = input_->textCursor();
  c.movePosition(QTextCursor::End);
  c.insertText(code + QLatin1Char(' '));
  input_->setTextCursor(c);
  input_->setFocus();
}

bool TfrChatUser::eventFilter(QObject* watched, QEvent* event) {
  if (watched == input_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
      if (mods == Qt::ShiftModifier) {
        input_->textCursor().insertText(QStringLiteral("\n"));
        input_->ensureCursorVisible();
      } else if (send_->isEnabled()) {
        SendMsgToUser();
      }
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace talvenor::chat
