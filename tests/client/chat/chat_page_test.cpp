// The chat page offscreen over a hub that is not signed in: the tree from the hub's tables,
// the filter, the tabs and the group message. Presence and the real conversation are in the
// end-to-end tests.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <random>

#include "client/chat/chat_page.h"
#include "client/chat/chat_user_tab.h"
#include "client/chat/conversation_view.h"
#include "tests/client/chat/widgets_support.h"

namespace talvenor::chat {
namespace {

namespace fs = std::filesystem;

TDataSet Table(std::initializer_list<const char*> text_fields,
               std::initializer_list<std::vector<TValue>> rows) {
  TDataSet d;
  d.AddField("UID", TValueKind::Integer);
  d.AddField("PID", TValueKind::Integer);
  for (const char* f : text_fields) d.AddField(f, TValueKind::Text);
  for (const auto& r : rows) d.Append(r);
  return d;
}

// What the user sees of the tree as an indented outline, one item per line.
std::string Outline(QTreeWidget* tree) {
  std::string out;
  std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
    if (item->isHidden()) return;
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + item->text(0).toStdString() + "\n";
    if (!item->isExpanded()) return;
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
  return out;
}

class ChatPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::EnsureApp(); }
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("talvenor-chat-" + std::to_string(std::random_device()()));
    client::TDMOptions o;
    o.Config = {root_ / "TalvenorHost", root_ / "program", root_ / "VardoHost"};
    o.SecretKeyFile = root_ / "secret.key";
    dm_ = std::make_unique<client::TDM>(o, nullptr, nullptr);
    dm_->Settings().ShowOnlyActiveUsersInChat = false;  // the whole tree (the default filters)
    QObject::connect(dm_.get(), &client::TDM::informationRaised,
                     [this](QString t) { infos_ << t; });
    SetTables(Table({"CAPTION"}, {{2, 0, "Бухгалтерия"},
                                  {3, 2, "Касса"},
                                  {4, 0, "Склад"},
                                  {5, 0, "Пустой"},
                                  {6, 5, "Тоже пустой"}}),
              Table({"LOGIN", "CAPTION"}, {{10, 2, "ivanov", "Иванов И.И."},
                                           {11, 2, "petrova", "Петрова А.С."},
                                           {12, 3, "kassir", ""},
                                           {3, 0, "sidorov", "Сидоров"},
                                           {-1, 4, "self", "Я"}}));
    page_ = std::make_unique<TfrChat>(*dm_);
    page_->SetSounds(&sounds_);
    page_->resize(900, 600);
    page_->show();
    page_->FillUsersTree();
  }
  void TearDown() override {
    page_.reset();
    dm_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  void SetTables(TDataSet folders, TDataSet users) {
    dm_->Tables().Replace(client::TTableId::GUsersTable, std::move(folders));
    dm_->Tables().Replace(client::TTableId::UsersTable, std::move(users));
  }

  fs::path root_;
  std::unique_ptr<client::TDM> dm_;
  std::unique_ptr<TfrChat> page_;
  testing::TRecordingSounds sounds_;
  QStringList infos_;
};

TEST_F(ChatPage, TreeFromTheHubsTables) {
  // The hub is not signed in (own id -1), so the row with id -1 stands for the user himself.
  EXPECT_EQ(Outline(page_->ChatTV()),
            "Пользователи\n"
            "  Бухгалтерия\n"
            "  Сидоров (sidorov)\n");
  page_->actExpand()->trigger();
  EXPECT_EQ(Outline(page_->ChatTV()),
            "Пользователи\n"
            "  Бухгалтерия\n"
            "    Касса\n"
            "      kassir\n"
            "    Иванов И.И. (ivanov)\n"
            "    Петрова А.С. (petrova)\n"
            "  Сидоров (sidorov)\n");
  EXPECT_EQ(page_->PanUsers()->text(), "В сети: 0 из 4");
  // Folders the user opened stay open when a reload rebuilds the tree.
  page_->actCollapse()->trigger();
  page_->ChatTV()->topLevelItem(0)->child(0)->setExpanded(true);
  SetTables(Table({"CAPTION"}, {{2, 0, "Бухгалтерия"}, {3, 2, "Касса"}}),
            Table({"LOGIN", "CAPTION"}, {{10, 2, "ivanov", "Иванов И.И."}, {12, 3, "kassir", ""}}));
  emit dm_->usersChanged();
  EXPECT_EQ(Outline(page_->ChatTV()),
            "Пользователи\n"
            "  Бухгалтерия\n"
            "    Касса\n"
            "    Иванов И.И. (ivanov)\n");
  EXPECT_EQ(page_->PanUsers()->text(), "В сети: 0 из 1");
  SetTables(Table({"CAPTION"}, {}), Table({"LOGIN", "CAPTION"}, {{-1, 0, "self", ""}}));
  emit dm_->usersChanged();
  EXPECT_EQ(page_->PanUsers()->text(), "В сети: 0 из 0");
}

// For an administrator the program hands in remote control: the user menu offers it for the
// user chosen in the tree, never for a folder.
TEST_F(ChatPage, RemoteControlForTheChosenUser) {
  EXPECT_EQ(page_->actRemoteControl(), nullptr);
  EXPECT_EQ(page_->ChatTV()->contextMenuPolicy(), Qt::DefaultContextMenu);
  std::vector<std::string> asked;
  page_->SetRemoteControl([&](const std::string& login) { asked.push_back(login); });
  ASSERT_NE(page_->actRemoteControl(), nullptr);
  EXPECT_EQ(page_->actRemoteControl()->text(), QStringLiteral("Удаленное управление"));
  EXPECT_EQ(page_->ChatTV()->contextMenuPolicy(), Qt::CustomContextMenu);
  QTreeWidgetItem* users = page_->ChatTV()->topLevelItem(0);
  page_->ChatTV()->setCurrentItem(users->child(0));  // the folder "Бухгалтерия"
  page_->actRemoteControl()->trigger();
  page_->ChatTV()->setCurrentItem(users->child(1));  // Сидоров (sidorov)
  page_->actRemoteControl()->trigger();
  EXPECT_EQ(asked, std::vector<std::string>{"sidorov"});
}

TEST_F(ChatPage, SearchHidesWhatDoesNotMatch) {
  struct Case {
    QString text;
    std::string outline;
  } cases[] = {
      {"иван", "Пользователи\n  Бухгалтерия\n    Иванов И.И. (ivanov)\n"},
      {"KASS", "Пользователи\n  Бухгалтерия\n    Касса\n      kassir\n"},
      {"ова а", "Пользователи\n  Бухгалтерия\n    Петрова А.С. (petrova)\n"},
      {"бухгалтерия", ""},  // folders are not matched by name; nothing is left
      {"",
       "Пользователи\n  Бухгалтерия\n    Касса\n      kassir\n    Иванов И.И. (ivanov)\n"
       "    Петрова А.С. (petrova)\n  Сидоров (sidorov)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    page_->edtSearch()->setText(c.text);
    EXPECT_EQ(Outline(page_->ChatTV()), c.outline);
  }
  // A rebuild while the box holds text keeps the search.
  page_->edtSearch()->setText("sidor");
  emit dm_->usersChanged();
  EXPECT_EQ(Outline(page_->ChatTV()), "Пользователи\n  Сидоров (sidorov)\n");
  // The sign-out empties the box, as the main window asks its pages.
  static_cast<client::IShellPage&>(*page_).ClearSearch();
  EXPECT_TRUE(page_->edtSearch()->text().isEmpty());
  EXPECT_EQ(Outline(page_->ChatTV()), cases[std::size(cases) - 1].outline);
}

TEST_F(ChatPage, OneTabPerCorrespondent) {
  QTabWidget* tabs = page_->ChatPages();
  TfrChatUser* ivanov = page_->getWindow("ivanov");
  ASSERT_NE(ivanov, nullptr);
  EXPECT_EQ(page_->getWindow("IVANOV"), ivanov);
  EXPECT_TRUE(page_->isWindowOpen("Ivanov"));
  TfrChatUser* kassir = page_->getWindow("kassir");
  EXPECT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), "Иванов И.И.");
  EXPECT_EQ(tabs->tabText(1), "kassir");  // no caption: the login
  EXPECT_EQ(tabs->currentWidget(), kassir);
  // The tree follows the tab in front.
  tabs->setCurrentWidget(ivanov);
  ASSERT_EQ(page_->ChatTV()->selectedItems().size(), 1);
  EXPECT_EQ(page_->ChatTV()->selectedItems()[0]->text(0), "Иванов И.И. (ivanov)");
  EXPECT_FALSE(page_->actSendMsgGroup()->isEnabled());

  // Unknown logins open a tab only for what the server delivers.
  EXPECT_EQ(page_->getWindow("nobody"), nullptr);
  EXPECT_EQ(page_->getWindow(""), nullptr);
  EXPECT_NE(page_->getWindow("newcomer", true), nullptr);

  // A closed conversation keeps nothing.
  ivanov->AddMessage("ivanov", "было", QDateTime::currentDateTime(), 1);
  tabs->tabCloseRequested(tabs->indexOf(ivanov));
  EXPECT_FALSE(page_->isWindowOpen("ivanov"));
  TfrChatUser* again = page_->getWindow("ivanov");
  EXPECT_EQ(again->ChatMsg()->Held(), 0u);
  EXPECT_TRUE(again->ChatMsg()->document()->isEmpty());
  page_->actCloseAllTabs()->trigger();
  EXPECT_EQ(tabs->count(), 0);
  EXPECT_FALSE(page_->isWindowOpen("kassir"));
}

TEST_F(ChatPage, LinesAndHistoryFromTheHub) {
  emit dm_->conversationLine("petrova", "petrova", "добрый день", QDateTime::currentDateTime(), 1);
  ASSERT_TRUE(page_->isWindowOpen("petrova"));
  TfrChatUser* tab = page_->getWindow("petrova");
  EXPECT_TRUE(tab->ChatMsg()->document()->toPlainText().contains("добрый день"));
  // The page is shown and the tab is in front: no alert, no sound.
  EXPECT_TRUE(sounds_.Played.empty());
  TfrChatUser* ivanov = page_->getWindow("ivanov");  // now petrova's tab is behind
  emit dm_->conversationLine("petrova", "petrova", "ещё", QDateTime::currentDateTime(), 1);
  EXPECT_EQ(sounds_.Played, std::vector<TChatSound>{TChatSound::MsgIn});
  // A new correspondent's tab opens behind the conversation the user works in.
  emit dm_->conversationLine("kassir", "kassir", "вопрос", QDateTime::currentDateTime(), 1);
  EXPECT_TRUE(page_->isWindowOpen("kassir"));
  EXPECT_EQ(page_->ChatPages()->currentWidget(), ivanov);
  EXPECT_EQ(sounds_.Played.size(), 2u);

  TDataSet history;
  for (const char* f : {"text", "login_sender", "caption_sender", "login_to", "caption_to"})
    history.AddField(f, TValueKind::Text);
  history.Append({"из истории", "petrova", "", "self", ""});
  emit dm_->historyReceived("petrova", "self", std::make_shared<const TDataSet>(history));
  EXPECT_EQ(tab->ChatMsg()->document()->toPlainText().count("из истории"), 1);
  EXPECT_FALSE(tab->ChatMsg()->document()->toPlainText().contains("добрый день"));
}

TEST_F(ChatPage, GroupMessageAsksAndReports) {
  page_->actExpand()->trigger();
  QTreeWidgetItem* accounts = page_->ChatTV()->topLevelItem(0)->child(0);
  ASSERT_EQ(accounts->text(0), "Бухгалтерия");
  std::vector<QString> prompts;
  std::optional<QString> answer;
  page_->SetAskText([&](const QString& title, const QString& prompt, const QString& initial) {
    prompts.push_back(title + "|" + prompt + "|" + initial);
    return answer;
  });
  EXPECT_FALSE(page_->actSendMsgGroup()->isEnabled());
  accounts->setSelected(true);
  EXPECT_TRUE(page_->actSendMsgGroup()->isEnabled());

  page_->actSendMsgGroup()->trigger();  // cancelled
  EXPECT_EQ(prompts, std::vector<QString>{"Сообщение пользователям|Текст|Сообщение группе"});
  EXPECT_TRUE(infos_.isEmpty());

  answer = "Совещание в 15:00";
  page_->actSendMsgGroup()->trigger();
  // The folder's own users; the sub-folder's member gets nothing.
  EXPECT_EQ(infos_, QStringList{"Сообщение отправлено 2 пользователям"});
  // A folder whose users all sit in sub-folders sends to nobody.
  SetTables(Table({"CAPTION"}, {{2, 0, "Бухгалтерия"}, {3, 2, "Касса"}}),
            Table({"LOGIN", "CAPTION"}, {{12, 3, "kassir", ""}}));
  emit dm_->usersChanged();
  page_->ChatTV()->topLevelItem(0)->child(0)->setSelected(true);
  infos_.clear();
  page_->actSendMsgGroup()->trigger();
  EXPECT_EQ(infos_, QStringList{"Сообщение не отправлено никому"});
  // Nobody is online: with "only active" the tree is the root alone.
  page_->actOnlyActive()->trigger();
  EXPECT_TRUE(page_->ShowOnlyActive());
  EXPECT_EQ(Outline(page_->ChatTV()), "Пользователи\n");
  // The choice is the setting: kept in the file, and the next page starts with it.
  EXPECT_TRUE(dm_->Settings().ShowOnlyActiveUsersInChat);
  EXPECT_TRUE(client::LoadConfig(dm_->Config(), TSecretBox(root_ / "secret.key"))
                  .ShowOnlyActiveUsersInChat);
  TfrChat next(*dm_);
  EXPECT_TRUE(next.ShowOnlyActive());
  EXPECT_TRUE(next.actOnlyActive()->isChecked());
  page_->actOnlyActive()->trigger();
  EXPECT_FALSE(client::LoadConfig(dm_->Config(), TSecretBox(root_ / "secret.key"))
                   .ShowOnlyActiveUsersInChat);
}

}  // namespace
}  // namespace talvenor::chat
