#include "server/host/window/message_boxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace talvenor {

namespace {

QMessageBox::StandardButton Show(QWidget* parent, QMessageBox::Icon icon, const std::string& text,
                                 QMessageBox::StandardButtons buttons) {
  QString body = QString::fromStdString(text);
  body.replace("\r\n", "\n");
  QMessageBox box(icon, QStringLiteral("Talvenor Server"), body, buttons, parent);
  if (auto* b = box.button(QMessageBox::Yes)) b->setText(QStringLiteral("Да"));
  if (auto* b = box.button(QMessageBox::No)) b->setText(QStringLiteral("Нет"));
  // Paths and commands in the texts may be copied out of the box.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void InfoBox(QWidget* parent, const std::string& text) {
  Show(parent, QMessageBox::Information, text, QMessageBox::Ok);
}

void ErrorBox(QWidget* parent, const std::string& text) {
  Show(parent, QMessageBox::Critical, text, QMessageBox::Ok);
}

bool AskBox(QWidget* parent, const std::string& text) {
  return Show(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

}  // namespace talvenor
