#pragma once
// The standard cursor shape ("C" number) that an X cursor's name stands for. Themed cursors
// carry their name (the X cursor-font names and the CSS names that themes use alike).

#include <string_view>

namespace talvenor::remote::x11 {

// -1 when the name is not one of the standard shapes (the shape then goes as an image).
int StandardCursorOfName(std::string_view name);

}  // namespace talvenor::remote::x11
