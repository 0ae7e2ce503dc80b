#pragma once
// The language of the program's texts. Dates, times, numbers and Qt's own texts (standard
// buttons, the file dialog, "Copy" in a text view) follow it rather than the desktop's
// locale, so that a Russian window never shows English month names.

#include <QLocale>

namespace talvenor::client {

QLocale InterfaceLocale();

}  // namespace talvenor::client
