#pragma once
// The portal login identifier: a fresh GUID as 32 upper-case hex digits without separators.
// The gateway tells a new start of a client (another identifier) from a second channel of
// the same start (the same one).

#include <string>

namespace talvenor::remote {

std::string NewLoginID();

}  // namespace talvenor::remote
