#pragma once
// The picture numbers of the client's image list for presence; every list of the client
// draws with them. The pictures of IBs: BasesImageIndex in common/base_image.h.

#include <cstdint>
#include <string_view>

#include "common/base_image.h"

namespace talvenor::client {

// 3 offline, 5 busy, 4 otherwise.
int32_t StatusImageIndex(int32_t status);

}  // namespace talvenor::client
