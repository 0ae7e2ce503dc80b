#include "server/host/window/extra_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace talvenor {

namespace {

template <typename T>
T* Named(T* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

QSpinBox* Spin(const char* name, int min, int max) {
  auto* s = Named(new QSpinBox, name);
  s->setRange(min, max);
  s->setMinimumWidth(s->fontMetrics().averageCharWidth() * 10);
  return s;
}

}  // namespace

TExtraPage::TExtraPage(QWidget* parent) : QWidget(parent) {
  // "Дополниельные" is how the product has always spelled it.
  grpExtra = Named(new QGroupBox(QStringLiteral("Дополниельные настройки сервера")), "grpExtra");
  chkAutoRegUsers =
      Named(new QCheckBox(QStringLiteral("Авторегистрация пользователей")), "chkAutoRegUsers");
  chkUseLog = Named(new QCheckBox(QStringLiteral("Вести лог событий")), "chkUseLog");
  // The second line belongs to the box: it is enabled with it and clicking it ticks it.
  chkShowConfigButtons =
      Named(new QCheckBox(QStringLiteral("Показывать кнопку \"Конфигрутор\" для\n"
                                         "пользователей без прав настройки ИБ")),
            "chkShowConfigButtons");
  chkUsePing = Named(new QCheckBox(QStringLiteral("Использовать пинг серверов ИБ для скрытия ИБ")),
                     "chkUsePing");
  edtPort = Spin("edtPort", 1, 65535);
  edtPingInterval = Spin("edtPingInterval", 1, 10000);

  auto* portLabel = new QLabel(QStringLiteral("Порт сервера:"));
  portLabel->setBuddy(edtPort);
  auto* pingLabel = new QLabel(QStringLiteral("Интервал пинга:"));
  pingLabel->setBuddy(edtPingInterval);
  auto* numbers = new QGridLayout;
  numbers->addWidget(portLabel, 0, 0);
  numbers->addWidget(edtPort, 0, 1);
  numbers->addWidget(pingLabel, 1, 0);
  numbers->addWidget(edtPingInterval, 1, 1);
  numbers->addWidget(new QLabel(QStringLiteral("секунд")), 1, 2);
  numbers->setColumnStretch(3, 1);

  auto* group = new QVBoxLayout(grpExtra);
  group->addWidget(chkAutoRegUsers);
  group->addWidget(chkUseLog);
  group->addWidget(chkShowConfigButtons);
  group->addWidget(chkUsePing);
  group->addSpacing(fontMetrics().height() / 2);
  group->addLayout(numbers);

  auto* page = new QVBoxLayout(this);
  page->addWidget(grpExtra);
  page->addStretch(1);
}

}  // namespace talvenor
