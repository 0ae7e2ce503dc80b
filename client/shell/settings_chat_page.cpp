#include "client/shell/settings_chat_page.h"

#include <QFormLayout>
#include <QSpinBox>

#include <algorithm>

namespace talvenor::client {

TSettingsChatPage::TSettingsChatPage(QWidget* parent) : TSettingsPage(parent) {
  edtIdleMinutes = new QSpinBox(this);
  edtIdleMinutes->setRange(kMinIdleMinutes, kMaxIdleMinutes);
  auto* form = new QFormLayout(this);
  form->setRowWrapPolicy(QFormLayout::WrapLongRows);
  form->addRow(QStringLiteral("Минут до установки статуса \"Отошел\" при простое:"),
               edtIdleMinutes);
  connect(edtIdleMinutes, &QSpinBox::valueChanged, this, &TSettingsPage::changed);
}

void TSettingsChatPage::Load(const THostSettings& s) {
  const QSignalBlocker block(edtIdleMinutes);
  edtIdleMinutes->setValue(
      std::clamp<int>(s.TimeIddleChatStatusWalked, kMinIdleMinutes, kMaxIdleMinutes));
}

void TSettingsChatPage::Store(THostSettings& s) const {
  s.TimeIddleChatStatusWalked = static_cast<uint16_t>(edtIdleMinutes->value());
}

}  // namespace talvenor::client
