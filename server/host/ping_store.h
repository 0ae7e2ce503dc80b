#pragma once
// The store side of the IB server ping: the host list from BASES, and the visibility
// changes with their table pushes.

#include <memory>

namespace talvenor {

namespace store {
class TDBPool;
}
class TEngine_Provider;
class TPingDB;

// A ping thread (not started) that reads its hosts from the pool and changes visibility
// through the provider's current engine.
std::unique_ptr<TPingDB> MakePing(store::TDBPool& pool, TEngine_Provider& provider);

}  // namespace talvenor
