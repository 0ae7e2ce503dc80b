#pragma once
// The page a browser gets for the server's root path, to see that the server runs.

#include <memory>

#include "net/http_server.h"

namespace talvenor {

// Answers exactly "/" (register it as an exact path); other paths never reach it.
std::shared_ptr<net::THttpHandler> MakeStatusPage();

}  // namespace talvenor
