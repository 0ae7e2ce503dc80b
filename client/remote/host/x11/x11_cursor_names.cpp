#include "client/remote/host/x11/x11_cursor_names.h"

#include <array>
#include <utility>

namespace talvenor::remote::x11 {

int StandardCursorOfName(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, int>, 34> kNames{{
      {"left_ptr", 2},
      {"default", 2},
      {"arrow", 2},
      {"top_left_arrow", 2},
      {"crosshair", 3},
      {"cross", 3},
      {"tcross", 3},
      {"xterm", 4},
      {"text", 4},
      {"ibeam", 4},
      {"bottom_left_corner", 6},
      {"top_right_corner", 6},
      {"nesw-resize", 6},
      {"sb_v_double_arrow", 7},
      {"ns-resize", 7},
      {"bottom_right_corner", 8},
      {"top_left_corner", 8},
      {"nwse-resize", 8},
      {"sb_h_double_arrow", 9},
      {"ew-resize", 9},
      {"sb_up_arrow", 10},
      {"up-arrow", 10},
      {"watch", 11},
      {"wait", 11},
      {"crossed_circle", 18},
      {"not-allowed", 18},
      {"left_ptr_watch", 19},
      {"progress", 19},
      {"question_arrow", 20},
      {"help", 20},
      {"hand2", 21},
      {"pointer", 21},
      {"fleur", 22},
      {"all-scroll", 22},
  }};
  for (const auto& [n, c] : kNames)
    if (n == name) return c;
  return -1;
}

}  // namespace talvenor::remote::x11
