#pragma once
// The tray's words while someone watches this desktop (the remote-support client's
// OnViewersChanged gives the viewers): empty when nobody does. Besides the tray's badge the
// user is told in a notice whenever an administrator starts watching: nobody watches a
// desktop unannounced.

#include <QString>

#include <string>
#include <vector>

namespace talvenor::remote {

QString WatchedHint(const std::vector<std::string>& viewers);

// The notice for the user when someone starts watching: names those in `now` that were not
// in `before` (any letter case); empty when nobody new came.
QString WatchedNotice(const std::vector<std::string>& before, const std::vector<std::string>& now);

}  // namespace talvenor::remote
