#include "client/shell/settings_servers_page.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace talvenor::client {

TSettingsServersPage::TSettingsServersPage(QWidget* parent) : TSettingsPage(parent) {
  auto* caption =
      new QLabel(QStringLiteral("Список серверов для подключения (по одному в строке)"), this);
  memServers = new QPlainTextEdit(this);
  memServers->setTabChangesFocus(true);
  memServers->setLineWrapMode(QPlainTextEdit::NoWrap);
  caption->setBuddy(memServers);
  auto* note = new QLabel(
      QStringLiteral("* Позволяет из выпадающего списка при подключении выбрать нужный сервер, "
                     "в случае если несколько различных серверов."),
      this);
  note->setWordWrap(true);
  auto* column = new QVBoxLayout(this);
  column->addWidget(caption);
  column->addWidget(memServers, 1);
  column->addWidget(note);
  connect(memServers, &QPlainTextEdit::textChanged, this, &TSettingsPage::changed);
}

void TSettingsServersPage::Load(const THostSettings& s) {
  const QSignalBlocker block(memServers);
  QStringList lines;
  for (const std::string& server : s.ServerList) lines << QString::fromStdString(server);
  memServers->setPlainText(lines.join(QLatin1Char('\n')));
}

void TSettingsServersPage::Store(THostSettings& s) const {
  s.ServerList.clear();
  for (const QString& line : memServers->toPlainText().split(QLatin1Char('\n'))) {
    const QString server = line.trimmed();
    if (!server.isEmpty()) s.ServerList.push_back(server.toStdString());
  }
}

}  // namespace talvenor::client
