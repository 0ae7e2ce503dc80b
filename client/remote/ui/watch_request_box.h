#pragma once
// The question to this desktop's user when the server wants the user asked before an
// administrator watches: "Разрешить" admits him, "Отказать", closing the box or no answer
// within kWatchRequestTimeout refuses. Not modal: the user's work goes on around it.
// UI thread; `answer` is called exactly once.

#include <chrono>
#include <functional>
#include <string>

namespace talvenor::remote {

// Less than the administrator's request lives (30 s), so that a late yes still admits him.
inline constexpr std::chrono::seconds kWatchRequestTimeout{25};

void AskToWatch(const std::string& viewer, std::function<void(bool)> answer);

}  // namespace talvenor::remote
