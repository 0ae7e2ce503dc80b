#pragma once
// The mouse buttons a viewer presses and the host injects.

namespace talvenor::remote {

enum class TMouseButton { Left, Right, Middle };

}  // namespace talvenor::remote
