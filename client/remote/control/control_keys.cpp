#include "client/remote/control/control_keys.h"

#include "client/remote/desktop/desktop_messages.h"
#include "client/remote/desktop/vk_codes.h"
#include "common/text.h"

namespace talvenor::remote {

namespace {

TFunction Key(const char* field, TValue value) {
  TFunction f(desk::kKey);
  f.Append(field, std::move(value));
  return f;
}

TFunction Special(const char* name) {
  return Key("s", TValue::Text(name));
}

// A character that the key types by itself: printable, and not a Ctrl or Alt combination
// (those are shortcuts, which travel as keys).
bool Types(bool map_keys, uint8_t shift, char32_t ch) {
  return map_keys && ch >= 0x20 && ch != 0x7F && !(ch >= 0x80 && ch < 0xA0) &&
         !(shift & (vk::ssCtrl | vk::ssAlt));
}

}  // namespace

std::optional<TFunction> KeyDownMessage(TWinKeyState& st, bool map_keys, uint16_t key,
                                        uint8_t shift, char32_t ch) {
  const bool s = shift & vk::ssShift, a = shift & vk::ssAlt, c = shift & vk::ssCtrl;
  if (map_keys && (key == vk::kCapital || key == vk::kNumLock)) return std::nullopt;
  if (key == vk::kTab && a) return std::nullopt;
  if ((key == vk::kInsert || key == vk::kDelete) && c && a) return Special("CAD");
  if (key == vk::kC && c && a) return Special("COPY");
  if (vk::IsWinKey(key)) {
    if (a) return Special(s && c ? "SCAT" : s ? "SAT" : c ? "CAT" : "AT");
    if (c) return Special(s ? "SDESK" : "HDESK");
    if (s) {
      if (key == vk::kLWin) {
        st.LWinDown = true;
        st.LWinUsed = false;
      } else {
        st.RWinDown = true;
        st.RWinUsed = false;
      }
    }
    return std::nullopt;
  }
  if (vk::IsLetter(key) && st.LWinDown) {
    st.LWinUsed = true;
    return Key("lw", int32_t{key});
  }
  if (vk::IsLetter(key) && st.RWinDown) {
    st.RWinUsed = true;
    return Key("rw", int32_t{key});
  }
  if (Types(map_keys, shift, ch)) {
    std::string text;
    AppendUtf8(text, ch);
    TFunction f = Key("p", TValue::Text(std::move(text)));
    f.Append("k", int32_t{key});
    return f;
  }
  return Key("d", int32_t{key});
}

std::optional<TFunction> KeyUpMessage(TWinKeyState& st, bool map_keys, uint16_t key, uint8_t shift,
                                      char32_t ch) {
  const bool a = shift & vk::ssAlt, c = shift & vk::ssCtrl;
  if (map_keys && (key == vk::kCapital || key == vk::kNumLock)) return std::nullopt;
  if (key == vk::kLWin && st.LWinDown) {
    st.LWinDown = false;
    if (!st.LWinUsed) return Special("WIN");
    return std::nullopt;
  }
  if (key == vk::kRWin && st.RWinDown) {
    st.RWinDown = false;
    if (!st.RWinUsed) return Special("RWIN");
    return std::nullopt;
  }
  if (vk::IsLetter(key) && (st.LWinDown || st.RWinDown)) return std::nullopt;
  if (vk::IsWinKey(key)) return std::nullopt;
  if ((key == vk::kInsert || key == vk::kDelete) && c && a) return std::nullopt;
  if (key == vk::kTab && a) return std::nullopt;
  if (Types(map_keys, shift, ch)) return std::nullopt;
  return Key("u", int32_t{key});
}

}  // namespace talvenor::remote
