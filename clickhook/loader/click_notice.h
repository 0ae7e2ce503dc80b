#pragma once
// The middle-click notice as the main window receives it: the window's native event filter
// hands every xcb event to Decode, which picks out the hook's ClientMessage (layout in
// clickhook/clickhook_abi.h).

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace talvenor::clickhook {

struct TClickNotice {
  xcb_window_t FrontWindow = XCB_WINDOW_NONE;  // the window in front at the click, or none
  uint32_t FrontPid = 0;                       // its process id, 0 when unknown
  xcb_timestamp_t Time = XCB_CURRENT_TIME;     // the server time of the press
};

// The notice carried by `event`, or nothing when it is any other event. `notice_atom` is the
// receiving connection's atom for kNoticeAtomName.
std::optional<TClickNotice> DecodeClickNotice(const xcb_generic_event_t* event,
                                              xcb_atom_t notice_atom);

// DecodeClickNotice with the atom of one connection, learnt once (one round trip, on the
// constructing thread). Decode is cheap and may run on any thread.
class TClickNoticeDecoder {
 public:
  explicit TClickNoticeDecoder(xcb_connection_t* connection);
  std::optional<TClickNotice> Decode(const xcb_generic_event_t* event) const {
    return DecodeClickNotice(event, atom_);
  }
  xcb_atom_t Atom() const { return atom_; }

 private:
  xcb_atom_t atom_ = XCB_ATOM_NONE;
};

}  // namespace talvenor::clickhook
