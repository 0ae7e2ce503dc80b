#pragma once
// The text of a 1C starter list or starter settings file as UTF-8. The byte-order mark says
// the encoding (UTF-8, UTF-16 LE or BE); without one the bytes are UTF-8 when they are valid
// UTF-8, else Windows-1251, the code page such files were written in on Russian Windows.

#include <string>
#include <string_view>

namespace talvenor::launcher {

std::string DecodeListText(std::string_view bytes);

}  // namespace talvenor::launcher
