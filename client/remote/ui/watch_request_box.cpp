#include "client/remote/ui/watch_request_box.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace talvenor::remote {

void AskToWatch(const std::string& viewer, std::function<void(bool)> answer) {
  auto* box = new QMessageBox(
      QMessageBox::Question, QStringLiteral("Удаленное управление"),
      QStringLiteral("Администратор %1 просит разрешения подключиться к вашему рабочему "
                     "столу: он будет видеть ваш экран и сможет управлять мышью и клавиатурой.")
          .arg(QString::fromStdString(viewer)),
      QMessageBox::NoButton);
  box->setObjectName(QStringLiteral("WatchRequest"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowFlag(Qt::WindowStaysOnTopHint);
  QPushButton* yes = box->addButton(QStringLiteral("Разрешить"), QMessageBox::AcceptRole);
  QPushButton* no = box->addButton(QStringLiteral("Отказать"), QMessageBox::RejectRole);
  box->setDefaultButton(no);
  box->setEscapeButton(no);
  auto once = std::make_shared<std::function<void(bool)>>(std::move(answer));
  auto reply = [once](bool ok) {
    if (!*once) return;
    auto f = std::move(*once);
    *once = nullptr;
    f(ok);
  };
  QObject::connect(box, &QMessageBox::finished, box,
                   [box, yes, reply](int) { reply(box->clickedButton() == yes); });
  QObject::connect(box, &QObject::destroyed, [reply] { reply(false); });
  QTimer::singleShot(kWatchRequestTimeout, box, [box] { box->close(); });
  box->show();
  box->raise();
  box->activateWindow();
}

}  // namespace talvenor::remote
