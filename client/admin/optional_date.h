#pragma once
// A date box that may be left empty (the dialogs' "no date"): a QDateEdit whose lowest date
// stands for nothing and shows blank, with a button beside it that empties it. GUI thread.

#include <QDate>

#include <optional>

class QDateEdit;
class QWidget;

namespace talvenor::client {

// `format` e.g. "dd.MM.yy"; the calendar pops up with the title "Выберите дату".
QDateEdit* MakeOptionalDateEdit(QWidget* parent, const QString& format);
std::optional<QDate> OptionalDate(const QDateEdit* box);
void SetOptionalDate(QDateEdit* box, std::optional<QDate> date);
// The box and `beside` (e.g. its time, or null) in a row with the button that empties it.
QWidget* OptionalDateRow(QDateEdit* box, QWidget* beside);

}  // namespace talvenor::client
