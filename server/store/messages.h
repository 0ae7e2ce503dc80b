#pragma once
// Chat through the server: storing and queueing messages, the history request, presence
// and the login list. Failures throw TEngineError with the client's text; store failures
// of the history travel as they are.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/value.h"

namespace talvenor::store {

class TEngine;

// Stores the message in MESSAGES (TEXT as its UTF-8 bytes; -1 for a login the user cache
// does not know) and queues push 2 {from, text, dt} for the recipient, online or not. A
// push for a login the cache does not know is dropped (and logged) rather than written to
// a queue that nobody reads. Fails with "Ошибка отправки сообщения пользователю "<to>"!".
void StoreMessage(TEngine& engine, std::string_view sender, std::string_view recipient,
                  TDateTime sent, std::string_view text);

// Queues push 7 {login1, login2, data} for `requester`: the messages between login1 and
// login2, or all of login1's messages when login2 is empty, restricted to `start`..`end`
// (both included) unless `start` is NoDateRangeMark(). Always pushed, also when empty.
void SendHistory(TEngine& engine, std::string_view requester, std::string_view login1,
                 std::string_view login2, TDateTime start, TDateTime end);

// Push 3 {status, login} to every other online user, with their next presence news.
void SpreadStatus(TEngine& engine, std::string_view login, int32_t status);

// The UserList result: `users` (shown logins sorted without regard to case), `hidden` (the
// others in UID order), one login per line ended by CR LF; `ver` (8-bit string) and
// `autoreg` from the engine's options.
void ListUsers(const TEngine& engine, std::string_view server_version, TRecord& result);

}  // namespace talvenor::store
