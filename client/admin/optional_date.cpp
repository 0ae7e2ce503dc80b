#include "client/admin/optional_date.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QToolButton>

namespace talvenor::client {

namespace {

// Below every date anybody types: the box at its minimum shows blank.
const QDate kNoDate(1900, 1, 1);

}  // namespace

QDateEdit* MakeOptionalDateEdit(QWidget* parent, const QString& format) {
  auto* box = new QDateEdit(parent);
  box->setDisplayFormat(format);
  box->setCalendarPopup(true);
  box->calendarWidget()->setWindowTitle(QStringLiteral("Выберите дату"));
  box->setMinimumDate(kNoDate);
  box->setSpecialValueText(QStringLiteral(" "));
  box->setDate(kNoDate);
  return box;
}

std::optional<QDate> OptionalDate(const QDateEdit* box) {
  if (box->date() == kNoDate) return std::nullopt;
  return box->date();
}

void SetOptionalDate(QDateEdit* box, std::optional<QDate> date) {
  box->setDate(date && date->isValid() && *date > kNoDate ? *date : kNoDate);
}

QWidget* OptionalDateRow(QDateEdit* box, QWidget* beside) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(box);
  if (beside) layout->addWidget(beside);
  auto* clear = new QToolButton(row);
  clear->setText(QStringLiteral("×"));
  clear->setToolTip(QStringLiteral("Очистить дату"));
  QObject::connect(clear, &QToolButton::clicked, box, [box] { SetOptionalDate(box, std::nullopt); });
  layout->addWidget(clear);
  layout->addStretch(1);
  return row;
}

}  // namespace talvenor::client
