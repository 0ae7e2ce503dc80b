#pragma once

#include <stdexcept>

namespace talvenor::store {

// A failure whose text travels to the client as the error of the remote call.
class TEngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace talvenor::store
