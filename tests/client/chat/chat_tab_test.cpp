// A conversation tab on its own, with a host that records what the tab asks of it.

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "client/chat/chat_document.h"
#include "client/chat/chat_text.h"
#include "client/chat/chat_user_tab.h"
#include "client/chat/conversation_view.h"
#include "client/chat/smile_picker.h"
#include "client/core/lock_watch.h"
#include "tests/client/chat/widgets_support.h"

namespace talvenor::chat {
namespace {

using testing::Runs;
using testing::TRecordingHost;
using testing::TRun;

TDataSet HistoryTable(
    std::initializer_list<std::tuple<const char*, const char*, const char*, const char*>> rows) {
  TDataSet d;
  d.AddField("UID", TValueKind::Integer);
  d.AddField("CREATED", TValueKind::DateTime);
  d.AddField("TEXT", TValueKind::Bytes);
  d.AddField("login_sender", TValueKind::Text);
  d.AddField("caption_sender", TValueKind::Text);
  d.AddField("login_to", TValueKind::Text);
  d.AddField("caption_to", TValueKind::Text);
  int uid = 0;
  for (const auto& [text, from, from_caption, to] : rows) {
    ++uid;
    d.Append({uid, TDateTime::FromParts(2024, 3, 1, 9, uid), TValue::Bytes(text), from,
              from_caption, to, ""});
  }
  return d;
}

class ChatTab : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::EnsureApp(); }
  void SetUp() override {
    tab_ = std::make_unique<TfrChatUser>(host_, QStringLiteral("ivanov"));
    tab_->resize(700, 500);
    tab_->show();
  }
  QString Shown() const { return tab_->ChatMsg()->document()->toPlainText(); }
  std::vector<TRun> RunsShown() const { return Runs(*tab_->ChatMsg()->document()); }
  // The first run that starts with `text`.
  TRun RunOf(const QString& text) const {
    for (const TRun& r : RunsShown())
      if (r.Text.startsWith(text)) return r;
    return {};
  }
  QPlainTextEdit* Input() const { return tab_->memChat(); }

  TRecordingHost host_;
  std::unique_ptr<TfrChatUser> tab_;
  const QDateTime when_ = QDateTime(QDate(2024, 3, 1), QTime(10, 15, 30));
  const QString time_ =
      QString::fromStdString(client::FormatLockTime(TDateTime::FromParts(2024, 3, 1, 10, 15, 30)));
};

TEST_F(ChatTab, EachKindHasItsHeaderColourAndBody) {
  tab_->AddMessage("admin", "своё [b]жирное[/b] :)", when_, mkOwn);
  tab_->AddMessage("ivanov", "ответ", when_, mkReceived);
  tab_->AddMessage("ОШИБКА!", "Нет связи\r\nСообщение не доставлено!", when_, mkFailure);
  tab_->AddMessage("ivanov", "", when_, mkReceived);  // nothing

  struct Case {
    QString header, color;
  } cases[] = {
      {"admin (" + time_ + ")", "#0074dd"},
      {"ivanov (" + time_ + ")", "#ff0f3f"},
      {"ОШИБКА! (" + time_ + ")", "#ff0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.toStdString());
    const TRun r = RunOf(c.header);
    EXPECT_EQ(r.Text, c.header);
    EXPECT_EQ(r.Color, c.color);
    EXPECT_TRUE(r.Bold);
  }
  EXPECT_TRUE(RunOf("жирное").Bold);
  EXPECT_EQ(RunOf(QString(QChar::ObjectReplacementCharacter)).Image, "0");  // the smile
  // The failure's text follows its header, red, with its line break.
  EXPECT_TRUE(Shown().contains("ОШИБКА! (" + time_ + ") Нет связи\nСообщение не доставлено!"))
      << Shown().toStdString();
  EXPECT_EQ(RunOf(" Нет связи").Color, "#ff0000");
  EXPECT_EQ(Shown().count("ivanov ("), 1);
}

// Names, captions and texts come from other users (or a peer's own client); whatever they
// hold shows as text, and links go only where they may.
TEST_F(ChatTab, HostileNamesAndTextsShowAsText) {
  const QString hostile[] = {
      "<script>alert(1)</script>",
      "<img src=\"file:///etc/passwd\">",
      "\"><a href=\"javascript:alert(1)\">x</a>",
      "<b onmouseover=alert(1)>x</b>",
      "</SPAN></div><div style=\"font-size:90px\">big",
      "a<b",
  };
  for (const QString& h : hostile) {
    for (int kind : {mkOwn, mkReceived, mkFailure}) tab_->AddMessage(h, h, when_, kind);
  }
  const QTextDocument* doc = tab_->ChatMsg()->document();
  for (const QString& h : hostile) {
    SCOPED_TRACE(h.toStdString());
    EXPECT_EQ(Shown().count(h), 3 + 2 + 1) << "as name three times, as text three times";
  }
  for (const TRun& r : Runs(*doc)) {
    EXPECT_TRUE(r.Href.isEmpty()) << r.Href.toStdString();
    EXPECT_TRUE(r.Image.isEmpty()) << r.Image.toStdString();
  }
  // Links of other schemes stay text; allowed ones are links.
  tab_->AddMessage("ivanov", "[url=javascript:alert(1)]x[/url] [url=file:///etc/passwd]y[/url]",
                   when_, mkReceived);
  tab_->AddMessage("ivanov", "[URL=\"https://example.org/?a=1&b=2\"]пример[/URL]", when_,
                   mkReceived);
  std::vector<QString> hrefs;
  for (const TRun& r : Runs(*doc))
    if (!r.Href.isEmpty()) hrefs.push_back(r.Href);
  EXPECT_EQ(hrefs, std::vector<QString>{"\"https://example.org/?a=1&b=2\""});
  EXPECT_TRUE(Shown().contains("[url=javascript:alert(1)]x[/url]"));
}

TEST_F(ChatTab, ClickedLinksOpenOnlyForWebAndMail) {
  std::vector<QString> opened;
  tab_->ChatMsg()->SetOpenLink([&](const QUrl& u) { opened.push_back(u.toString()); });
  // The target as the view reports it for the link dialog's quoted form.
  tab_->AddMessage("ivanov", "[URL=\"http://example.org/a b\"]n[/URL]", when_, mkReceived);
  QString href;
  for (const TRun& r : RunsShown())
    if (!r.Href.isEmpty()) href = r.Href;
  ASSERT_FALSE(href.isEmpty());
  tab_->ChatMsg()->OpenLink(href);
  EXPECT_EQ(opened, std::vector<QString>{});  // a blank in the address: not guessed at
  opened.clear();

  struct Case {
    const char* reported;
    const char* opened;
  } cases[] = {
      {"\"https://example.org/x?y=1\"", "https://example.org/x?y=1"},
      {"http://example.org", "http://example.org"},
      {"mailto:help@example.org", "mailto:help@example.org"},
      {"javascript:alert(1)", nullptr},
      {"\"javascript:alert(1)\"", nullptr},
      {"file:///etc/passwd", nullptr},
      {"/usr/bin/xterm", nullptr},
      {"smb://server/share", nullptr},
      {"#earlier-not", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reported);
    opened.clear();
    tab_->ChatMsg()->OpenLink(QString::fromUtf8(c.reported));
    const std::vector<QString> expected =
        c.opened ? std::vector<QString>{QString::fromUtf8(c.opened)} : std::vector<QString>{};
    EXPECT_EQ(opened, expected);
  }
}

TEST_F(ChatTab, HistoryReplacesTheConversationInOrder) {
  tab_->AddMessage("admin", "до истории", when_, mkOwn);
  host_.Own = "admin";
  tab_->LoadMsg(HistoryTable({{"первое", "ivanov", "Иванов И.И.", "admin"},
                              {"второе", "admin", "", "ivanov"},
                              {"третье [b]жирное[/b]", "ivanov", "", "admin"}}));
  const QString s = Shown();
  EXPECT_FALSE(s.contains("до истории"));
  const auto first = s.indexOf("первое"), second = s.indexOf("второе"), third = s.indexOf("третье");
  EXPECT_TRUE(first >= 0 && first < second && second < third) << s.toStdString();
  EXPECT_EQ(RunOf("Иванов И.И. (").Color, "#ff0f3f");
  EXPECT_EQ(RunOf("admin (").Color, "#0074dd");
  EXPECT_TRUE(RunOf("жирное").Bold);
  // Later lines follow the history.
  tab_->AddMessage("ivanov", "после", when_, mkReceived);
  EXPECT_GT(Shown().indexOf("после"), Shown().indexOf("третье"));
}

TEST_F(ChatTab, LongHistoryShowsTheLatestAndBringsEarlierOnRequest) {
  TDataSet history = HistoryTable({});
  for (int i = 0; i < 450; ++i)
    history.Append({i, TDateTime::FromParts(2024, 3, 1),
                    TValue::Bytes("сообщение " + std::to_string(i)), "ivanov", "", "admin", ""});
  tab_->LoadMsg(history);
  TConversationView* view = tab_->ChatMsg();
  EXPECT_EQ(view->Held(), 450u);
  EXPECT_EQ(view->Shown(), TConversationView::kWindow);
  EXPECT_TRUE(Shown().contains("Показать более ранние сообщения (250)"));
  EXPECT_FALSE(Shown().contains("сообщение 249\n"));
  EXPECT_TRUE(Shown().contains("сообщение 250\n"));
  EXPECT_TRUE(Shown().endsWith("сообщение 449"));
  // Scrolled to the end of what is shown.
  QScrollBar* bar = view->verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());

  view->OpenLink(TConversationView::EarlierLink());
  EXPECT_EQ(view->Shown(), 2 * TConversationView::kWindow);
  EXPECT_TRUE(Shown().contains("Показать более ранние сообщения (50)"));
  view->OpenLink(TConversationView::EarlierLink());
  EXPECT_EQ(view->Shown(), 450u);
  EXPECT_FALSE(Shown().contains("Показать более ранние"));
  EXPECT_TRUE(Shown().contains("сообщение 0\n"));
  tab_->AddMessage("ivanov", "новое", when_, mkReceived);
  EXPECT_EQ(view->Held(), 451u);
  EXPECT_TRUE(Shown().endsWith("новое")) << Shown().right(80).toStdString();
}

TEST_F(ChatTab, EnterSendsAndShiftEnterBreaksTheLine) {
  Input()->setFocus();
  QTest::keyClick(Input(), Qt::Key_Return);  // empty: nothing
  EXPECT_TRUE(host_.Sent.empty());
  EXPECT_TRUE(host_.Sounds.Played.empty());

  QTest::keyClicks(Input(), "first");
  QTest::keyClick(Input(), Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(Input(), "second");
  EXPECT_EQ(Input()->toPlainText(), "first\nsecond");
  QTest::keyClick(Input(), Qt::Key_Return);
  ASSERT_EQ(host_.Sent.size(), 1u);
  EXPECT_EQ(host_.Sent[0], (std::pair<std::string, std::string>{"ivanov", "first\r\nsecond\r\n"}));
  EXPECT_TRUE(Input()->toPlainText().isEmpty());
  EXPECT_FALSE(tab_->btnSendMessage()->isEnabled());
  EXPECT_EQ(host_.Sounds.Played, std::vector<TChatSound>{TChatSound::MsgSend});

  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
  } senders[] = {{Qt::Key_Return, Qt::ControlModifier},
                 {Qt::Key_Enter, Qt::KeypadModifier},
                 {Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier}};
  for (const auto& c : senders) {
    SCOPED_TRACE(c.mods.toInt());
    host_.Sent.clear();
    QTest::keyClicks(Input(), "x");
    EXPECT_TRUE(tab_->btnSendMessage()->isEnabled());
    QTest::keyClick(Input(), c.key, c.mods);
    EXPECT_EQ(host_.Sent.size(), 1u);
  }
}

TEST_F(ChatTab, IncomingLinesAlertOnlyWhenNotInFront) {
  host_.Front = true;
  tab_->AddMessage("ivanov", "видно", when_, mkReceived);
  tab_->AddMessage("admin", "своё", when_, mkOwn);
  EXPECT_TRUE(host_.Alerts.empty());
  EXPECT_TRUE(host_.Sounds.Played.empty());

  host_.Front = false;
  tab_->AddMessage("ivanov", "не видно [b]!", when_, mkReceived);
  tab_->AddMessage("admin", "своё", when_, mkOwn);
  // A failure alerts even in front, and its alert leads to this conversation.
  host_.Front = true;
  tab_->AddMessage("ОШИБКА!", "Сбой", when_, mkFailure);
  EXPECT_EQ(host_.Alerts,
            (std::vector<std::string>{"ivanov|не видно [b]!|ivanov", "ОШИБКА!|Сбой|ivanov"}));
  EXPECT_EQ(host_.Sounds.Played, (std::vector<TChatSound>{TChatSound::MsgIn, TChatSound::MsgIn}));
}

TEST_F(ChatTab, FormattingLinkQuoteAndSmile) {
  Input()->setPlainText("одно слово");
  QTextCursor c = Input()->textCursor();
  c.setPosition(5);
  c.setPosition(10, QTextCursor::KeepAnchor);
  Input()->setTextCursor(c);
  tab_->WrapSelection("[B]", "[/B]");
  EXPECT_EQ(Input()->toPlainText(), "одно [B]слово[/B]");
  EXPECT_FALSE(Input()->textCursor().hasSelection());
  EXPECT_EQ(Input()->textCursor().position(), 13);  // just before the closing tag

  struct Case {
    std::optional<QString> address, name;
    QString selected, text, selection, name_prompt;
  } links[] = {
      {"example.org", "Пример", "", "[URL=\"http://example.org\"]Пример[/URL]", "Пример",
       "Введите название ссылки|Название|example.org"},
      {"HTTPS://example.org/x", "сайт", "сайт", "[URL=\"HTTPS://example.org/x\"]сайт[/URL]", "сайт",
       "Введите название ссылки|Название|сайт"},
      {std::nullopt, std::nullopt, "", "", "", ""},
      {"example.org", std::nullopt, "", "", "", "Введите название ссылки|Название|example.org"},
  };
  for (const auto& l : links) {
    SCOPED_TRACE(l.text.toStdString());
    Input()->setPlainText(l.selected);
    Input()->selectAll();
    host_.Prompts.clear();
    host_.Answers = {l.address, l.name};
    tab_->InsertLink();
    EXPECT_EQ(Input()->toPlainText(), l.text.isEmpty() ? l.selected : l.text);
    if (!l.text.isEmpty()) {
      EXPECT_EQ(Input()->textCursor().selectedText(), l.selection);
    }
    ASSERT_FALSE(host_.Prompts.empty());
    EXPECT_EQ(host_.Prompts[0], "Введите адрес|Адрес сайта|");
    if (!l.name_prompt.isEmpty()) {
      EXPECT_EQ(host_.Prompts.at(1), l.name_prompt);
    }
  }
  // What the dialog wrote opens from the view.
  std::vector<QString> opened;
  tab_->ChatMsg()->SetOpenLink([&](const QUrl& u) { opened.push_back(u.toString()); });
  tab_->AddMessage("admin", "[URL=\"http://example.org\"]Пример[/URL]", when_, mkOwn);
  for (const TRun& r : RunsShown())
    if (!r.Href.isEmpty()) tab_->ChatMsg()->OpenLink(r.Href);
  EXPECT_EQ(opened, std::vector<QString>{"http://example.org"});

  Input()->setPlainText("цитата");
  Input()->selectAll();
  tab_->InsertQuote();
  EXPECT_EQ(Input()->toPlainText(), "[QUOTE]цитата[/QUOTE]");
  EXPECT_EQ(Input()->textCursor().selectedText(), "цитата");

  Input()->setPlainText("смайл");
  Input()->moveCursor(QTextCursor::Start);
  tab_->AppendSmile(3);
  EXPECT_EQ(Input()->toPlainText(), "смайл8-) ");
  EXPECT_EQ(Input()->textCursor().position(), Input()->toPlainText().size());
}

TEST_F(ChatTab, HistoryRanges) {
  const QDateTime now(QDate(2024, 3, 31), QTime(12, 0, 0, 500));
  tab_->AskHistory(TfrChatUser::THistoryRange::Week, now);
  tab_->AskHistory(TfrChatUser::THistoryRange::Month, now);
  tab_->AskHistory(TfrChatUser::THistoryRange::All, now);
  ASSERT_EQ(host_.Asked.size(), 3u);
  const TDateTime end = TDateTime::FromParts(2024, 3, 31, 12, 0, 0, 500);
  EXPECT_EQ(host_.Asked[0].Start, TDateTime::FromParts(2024, 3, 24, 12, 0, 0, 500));
  EXPECT_EQ(host_.Asked[1].Start, TDateTime::FromParts(2024, 2, 29, 12, 0, 0, 500));
  EXPECT_EQ(host_.Asked[2].Start, TDateTime::FromParts(1, 1, 1, 1, 1, 1, 1));
  for (const auto& a : host_.Asked) {
    EXPECT_EQ(a.Login, "ivanov");
    EXPECT_EQ(a.End, end);
  }
}

TEST(SmilePicker, GridByColumnsChoosesAndCloses) {
  testing::EnsureApp();
  QWidget anchor;
  anchor.resize(30, 20);
  anchor.show();
  QPointer<TfrmSmiles> picker = TfrmSmiles::Open(&anchor);
  EXPECT_EQ(TfrmSmiles::Side(), 6);
  EXPECT_EQ(picker->size(), QSize(186, 186));
  for (int i = 0; i < 36; ++i) {
    SCOPED_TRACE(i);
    QToolButton* b = picker->Button(i);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->geometry(), QRect((i / 6) * 31, (i % 6) * 31, 30, 30));
    EXPECT_EQ(b->toolTip().toStdString(), SmileCode(i));
  }
  int chosen = -1;
  QObject::connect(picker, &TfrmSmiles::smileChosen, [&](int i) { chosen = i; });
  picker->Button(14)->click();
  EXPECT_EQ(chosen, 14);
  EXPECT_TRUE(testing::WaitFor([&] { return picker.isNull(); }));  // closed and freed

  chosen = -1;
  picker = TfrmSmiles::Open(&anchor);
  QObject::connect(picker, &TfrmSmiles::smileChosen, [&](int i) { chosen = i; });
  QTest::keyClick(picker, Qt::Key_Escape);
  EXPECT_TRUE(testing::WaitFor([&] { return picker.isNull(); }));
  EXPECT_EQ(chosen, -1);

  struct Case {
    QPoint below_left, placed;
  } cases[] = {
      {{100, 100}, {100, 100}}, {{1000, 100}, {1024 - 186, 100}}, {{837, 581}, {837, 581}},
      {{838, 582}, {838, 582}}, {{839, 583}, {838, 582}},         {{1000, 700}, {838, 582}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.below_left.x());
    EXPECT_EQ(TfrmSmiles::Placement(c.below_left, QSize(186, 186), QRect(0, 0, 1024, 768)),
              c.placed);
  }
}

}  // namespace
}  // namespace talvenor::chat
