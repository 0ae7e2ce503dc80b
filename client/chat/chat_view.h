#pragma once
// The HTML view of a conversation or an alert. It runs no scripts and loads nothing from
// anywhere: the only resources it has are the pictures a conversation names ("iam", "from",
// smile numbers). A clicked link is never followed inside the view; it goes to the desktop
// only when it is an http, https or mailto address. UI thread; lives with its window.

#include <QTextBrowser>
#include <QUrl>

#include <functional>

namespace talvenor::chat {

class TChatView : public QTextBrowser {
  Q_OBJECT

 public:
  explicit TChatView(QWidget* parent = nullptr);

  // Replaces what the view shows with a whole document (head, entries, tail).
  void ShowDocument(const QString& html);
  // Appends one entry (chat_document.h) after what the view shows, starting the document
  // when the view is empty. Only the new entry is laid out.
  void AppendEntry(const QString& entry);
  void ScrollToEnd();

  // Where an allowed address goes; the desktop's default handler unless set (tests record).
  void SetOpenLink(std::function<void(const QUrl&)> open) { open_ = std::move(open); }
  // A click on a link, or Enter on one: `href` is the target exactly as the document holds
  // it (a URL parser would refuse the quoted form of the link dialog).
  virtual void OpenLink(const QString& href);

  QVariant loadResource(int type, const QUrl& name) override;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  std::function<void(const QUrl&)> open_;
  QString pressed_link_;
};

}  // namespace talvenor::chat
