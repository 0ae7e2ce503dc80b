#include "client/core/image_index.h"

#include "common/domain.h"

namespace talvenor::client {

int32_t StatusImageIndex(int32_t status) {
  if (status == usOffline) return 3;
  if (status == usBusy) return 5;
  return 4;
}

}  // namespace talvenor::client
