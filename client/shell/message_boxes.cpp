#include "client/shell/message_boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace talvenor::client {

namespace {

QMessageBox* Open(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                  QMessageBox::StandardButtons buttons) {
  QString body = text;
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  auto* box = new QMessageBox(icon, QStringLiteral("Talvenor Host"), body, buttons, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  if (auto* b = box->button(QMessageBox::Yes)) b->setText(QStringLiteral("Да"));
  if (auto* b = box->button(QMessageBox::No)) b->setText(QStringLiteral("Нет"));
  // Server texts and fingerprints may be copied out of the box.
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->show();
  box->raise();
  box->activateWindow();
  return box;
}

}  // namespace

QMessageBox* ErrorBox(QWidget* parent, const QString& text) {
  QApplication::beep();
  return Open(parent, QMessageBox::Critical, text, QMessageBox::Ok);
}

QMessageBox* InformationBox(QWidget* parent, const QString& text) {
  return Open(parent, QMessageBox::Information, text, QMessageBox::Ok);
}

QMessageBox* AskBox(QWidget* parent, const QString& text, std::function<void(bool yes)> answer) {
  QMessageBox* box = Open(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No);
  box->setEscapeButton(QMessageBox::No);
  QObject::connect(box, &QMessageBox::finished, box, [answer = std::move(answer), box](int) {
    if (answer) answer(box->clickedButton() == box->button(QMessageBox::Yes));
  });
  return box;
}

}  // namespace talvenor::client
