#pragma once
// Each user's resumption-ticket generation, kept in TICKET_GENS (a user without a row is at
// generation 0). A ticket names the generation it was made at; raising it refuses every
// ticket the user holds at once. Internal to the store library.

#include <cstdint>

#include "common/value.h"

namespace soci {
class session;
}

namespace talvenor::store {

// Makes TICKET_GENS in a store made before it existed.
void EnsureTicketGenerations(soci::session& s);

int64_t TicketGeneration(soci::session& s, int32_t uid);

// Raises the generation of `uid`; inside the caller's transaction.
void RaiseTicketGeneration(soci::session& s, int32_t uid);

// The users whose password, login or rights a USERS change set alters (updates whose old
// and new values of those columns differ); deletions need no entry, as a deleted user's
// tickets name an id no user has.
std::vector<int32_t> UsersWhoseTicketsEnd(const TDataSet& changes);

}  // namespace talvenor::store
