#include "client/remote/ui/control_host_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace talvenor::remote {

namespace {

// In the order of TrdFrameRate and TrdColorLimit: an item's index is sent as the value.
const char* const kFrameRates[] = {
    "Maximum",
    "50 Frames per second",
    "40 Frames per second",
    "25 Frames per second",
    "20 Frames per second",
    "10 Frames per second",
    "8 Frames per second",
    "5 Frames per second",
    "4 Frames per second",
    "2 Frames per second",
    "1 Frames per second",
    "10 ms delay per Frame",
    "20 ms delay per Frame",
    "40 ms delay per Frame",
    "50 ms delay per Frame",
    "80 ms delay per Frame",
    "100 ms delay per Frame",
    "200 ms delay per Frame",
    "250 ms delay per Frame",
    "400 ms delay per Frame",
    "500 ms delay per Frame",
};

const char* const kColors[] = {
    "8 bit = 256 colors",      "16 bit = 65.536 colors",  "4 bit = 16 colors",
    "6 bit = 64 colors",       "9 bit = 512 colors",      "12 bit = 4.096 colors",
    "15 bit = 32.768 colors",  "18 bit = 262.144 colors", "21 bit = 2 Million colors",
    "32 bit = True Color",
};

// The design's client size; the font of the desktop may need more.
constexpr QSize kLeastSize(317, 167);

}  // namespace

TfrmControlHostSettings::TfrmControlHostSettings(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Настройки"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  cbMode = new QComboBox(this);
  cbMode->addItems({QStringLiteral("Только просмотр"), QStringLiteral("Режим управления")});
  cbMode->setCurrentIndex(1);
  cbFramePerSec = new QComboBox(this);
  for (const char* item : kFrameRates) cbFramePerSec->addItem(QString::fromUtf8(item));
  cbColor = new QComboBox(this);
  for (const char* item : kColors) cbColor->addItem(QString::fromUtf8(item));
  chkCaptureLayeredWindows =
      new QCheckBox(QStringLiteral("Захватывать многослойные и прозрачные окна"), this);

  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setToolTip(QStringLiteral("Ctrl+Enter"));
  btnOK->setDefault(true);
  btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return),
                                   QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, &QDialog::accept);
  }

  auto* form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->addRow(QStringLiteral("Режим подключения:"), cbMode);
  form->addRow(QStringLiteral("Кадров в секунду:"), cbFramePerSec);
  form->addRow(QStringLiteral("Цвето-передача:"), cbColor);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnClose);
  auto* top = new QVBoxLayout(this);
  top->addLayout(form);
  top->addWidget(chkCaptureLayeredWindows);
  top->addStretch();
  top->addLayout(buttons);

  // A dialog border: the size the content needs, never below the design's.
  const QSize size = sizeHint().expandedTo(kLeastSize);
  setFixedSize(size);
  SetSettings({});
}

void TfrmControlHostSettings::SetSettings(const TControlHostSettings& s) {
  cbMode->setCurrentIndex(std::clamp(s.Mode, 0, cbMode->count() - 1));
  cbFramePerSec->setCurrentIndex(std::clamp(s.FramePerSec, 0, cbFramePerSec->count() - 1));
  cbColor->setCurrentIndex(std::clamp(s.Color, 0, cbColor->count() - 1));
  chkCaptureLayeredWindows->setChecked(s.CaptureLayeredWindows);
}

TControlHostSettings TfrmControlHostSettings::Settings() const {
  TControlHostSettings s;
  s.Mode = cbMode->currentIndex();
  s.FramePerSec = cbFramePerSec->currentIndex();
  s.Color = cbColor->currentIndex();
  s.CaptureLayeredWindows = chkCaptureLayeredWindows->isChecked();
  return s;
}

}  // namespace talvenor::remote
