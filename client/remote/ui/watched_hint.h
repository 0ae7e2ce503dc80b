#pragma once
// The tray's words while someone watches this desktop (the remote-support client's
// OnViewersChanged gives the viewers): empty when nobody does.

#include <QString>

#include <string>
#include <vector>

namespace talvenor::remote {

QString WatchedHint(const std::vector<std::string>& viewers);

}  // namespace talvenor::remote
