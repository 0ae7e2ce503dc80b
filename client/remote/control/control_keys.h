#pragma once
// How a viewer's key presses become "key" messages to the host. Keys that would act on the
// viewer's own desktop combinations are turned into the host's special keys (Ctrl+Alt+Ins
// is the host's Ctrl+Alt+Del, a Windows key with Alt its Alt+Tab ...), a key that types a
// character travels as that character ("p") when keys are mapped, so the host's own layout
// does not change what arrives, and everything else as the key itself ("d", "u").

#include <cstdint>
#include <optional>

#include "common/value.h"

namespace talvenor::remote {

// The Windows keys' state between presses: armed by Shift+Windows, used by a letter.
struct TWinKeyState {
  bool LWinDown = false, RWinDown = false;
  bool LWinUsed = false, RWinUsed = false;
};

// `shift` holds vk::TShiftState flags; `ch` is the character the key gives under the
// current keyboard state (0 for none).
std::optional<TFunction> KeyDownMessage(TWinKeyState& state, bool map_keys, uint16_t key,
                                        uint8_t shift, char32_t ch);
std::optional<TFunction> KeyUpMessage(TWinKeyState& state, bool map_keys, uint16_t key,
                                      uint8_t shift, char32_t ch);

}  // namespace talvenor::remote
