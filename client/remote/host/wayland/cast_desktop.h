#pragma once
// A desktop shared through a screen cast (GNOME and KDE, through the desktop portal or
// mutter's own API): the frames of a PipeWire stream, what changed taken from the
// compositor's damage where the stream carries it and otherwise found by comparing frames,
// the cursor from the stream's metadata, input through the session's Notify calls.
//
// Threads: one operation at a time (the host's module lock); frames arrive on PipeWire's
// thread.

#include <memory>
#include <string>

#include "client/remote/host/desktop_device.h"
#include "client/remote/host/wayland/cast_input.h"
#include "client/remote/host/wayland/pipewire_stream.h"

namespace talvenor::remote::wayland {

// `session` keeps the cast going and takes the input; it is closed after the stream.
std::unique_ptr<IDesktopDevice> MakeCastDesktop(std::shared_ptr<ICastInput> session,
                                                std::unique_ptr<TPipeWireStream> stream);

}  // namespace talvenor::remote::wayland
