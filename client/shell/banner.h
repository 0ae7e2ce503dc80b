#pragma once
// The picture band at the top of the sign-in and About windows: the program's icon and name
// on our own band, drawn for the screen's scale.

#include <QWidget>

namespace talvenor::client {

class TBanner : public QWidget {
 public:
  TBanner(const QString& title, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QString title_;
};

}  // namespace talvenor::client
