#include "client/chat/chat_view.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <utility>

#include "client/chat/chat_document.h"
#include "client/chat/chat_images.h"
#include "client/chat/chat_links.h"

namespace talvenor::chat {

namespace {

// What the view's rich-text engine understands of the quote style in the document's head;
// it applies to appended entries too, which the head's own style would not reach.
constexpr const char* kViewStyle =
    "blockquote { background-color: #f9f9f9; margin-top: 6px; margin-bottom: 6px; "
    "margin-left: 10px; margin-right: 10px; }"
    "pre { font-family: 'Courier New', monospace; }";

QVariant Picture(int type, const QUrl& name) {
  if (type != QTextDocument::ImageResource) return {};
  const QImage picture = ConversationPicture(name.toString());
  if (picture.isNull()) return {};
  return picture;
}

// The stock document falls back to reading local files and data: addresses for whatever its
// view does not answer; this one answers the conversation's pictures and nothing else.
class TClosedDocument : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;
  QVariant loadResource(int type, const QUrl& name) override { return Picture(type, name); }
};

}  // namespace

TChatView::TChatView(QWidget* parent) : QTextBrowser(parent) {
  setDocument(new TClosedDocument(this));
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setUndoRedoEnabled(false);
  document()->setDefaultStyleSheet(QString::fromLatin1(kViewStyle));
}

void TChatView::ShowDocument(const QString& html) {
  clear();
  clearHistory();
  document()->setDefaultStyleSheet(QString::fromLatin1(kViewStyle));
  setHtml(html);
  ScrollToEnd();
}

void TChatView::AppendEntry(const QString& entry) {
  if (document()->isEmpty()) {
    ShowDocument(QString::fromStdString(ChatHead()) + entry +
                 QLatin1String(kChatTail.data(), kChatTail.size()));
    return;
  }
  QTextCursor c(document());
  c.movePosition(QTextCursor::End);
  c.insertBlock();
  c.insertHtml(entry);
  ScrollToEnd();
}

void TChatView::ScrollToEnd() {
  // The document is laid out lazily; its end is known only once the layout reached it.
  document()->documentLayout()->documentSize();
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->maximum());
}

void TChatView::mousePressEvent(QMouseEvent* e) {
  pressed_link_ = e->button() == Qt::LeftButton ? anchorAt(e->position().toPoint()) : QString();
  QTextBrowser::mousePressEvent(e);
}

void TChatView::mouseReleaseEvent(QMouseEvent* e) {
  QTextBrowser::mouseReleaseEvent(e);
  const QString link = std::exchange(pressed_link_, QString());
  // A press and release on the same link is a click; a drag that selected text is not.
  if (e->button() != Qt::LeftButton || link.isEmpty() || textCursor().hasSelection()) return;
  if (anchorAt(e->position().toPoint()) == link) OpenLink(link);
}

void TChatView::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    const QTextCharFormat f = textCursor().charFormat();
    if (f.isAnchor() && !f.anchorHref().isEmpty()) {
      OpenLink(f.anchorHref());
      return;
    }
  }
  QTextBrowser::keyPressEvent(e);
}

void TChatView::OpenLink(const QString& href) {
  const auto address = OpenableLink(href.toStdString());
  if (!address) return;
  const QUrl url(QString::fromStdString(*address), QUrl::StrictMode);
  if (!url.isValid()) return;
  const QString scheme = url.scheme();
  if (scheme != u"http" && scheme != u"https" && scheme != u"mailto") return;
  if (open_)
    open_(url);
  else
    QDesktopServices::openUrl(url);
}

QVariant TChatView::loadResource(int type, const QUrl& name) {
  return Picture(type, name);
}

}  // namespace talvenor::chat
