#include "client/chat/conversation_view.h"

#include <QScrollBar>
#include <QTextDocument>

#include "client/chat/chat_document.h"

namespace talvenor::chat {

const QString& TConversationView::EarlierLink() {
  static const QString link(QStringLiteral("#earlier"));
  return link;
}

TConversationView::TConversationView(QWidget* parent) : TChatView(parent) {}

void TConversationView::ShowHistory(TConversation conversation) {
  conversation_ = std::move(conversation);
  first_shown_ = conversation_.size() > kWindow ? conversation_.size() - kWindow : 0;
  Render();
  ScrollToEnd();
}

void TConversationView::Append(std::string entry) {
  conversation_.Add(std::move(entry));
  if (document()->isEmpty()) {
    Render();
    ScrollToEnd();
    return;
  }
  AppendEntry(QString::fromStdString(conversation_.Html(conversation_.size() - 1)));
}

void TConversationView::ShowEarlier() {
  if (first_shown_ == 0) return;
  first_shown_ = first_shown_ > kWindow ? first_shown_ - kWindow : 0;
  Render();
  verticalScrollBar()->setValue(0);
}

void TConversationView::OpenLink(const QString& href) {
  if (href == EarlierLink()) {
    ShowEarlier();
    return;
  }
  TChatView::OpenLink(href);
}

void TConversationView::Render() {
  std::string html = ChatHead();
  if (first_shown_ > 0) {
    html += "<div><a href=\"" + EarlierLink().toStdString() +
            "\">Показать более ранние сообщения (" + std::to_string(first_shown_) + ")</a></div>";
  }
  for (size_t i = first_shown_; i < conversation_.size(); ++i) html += conversation_.Html(i);
  html += kChatTail;
  ShowDocument(QString::fromStdString(html));
}

}  // namespace talvenor::chat
