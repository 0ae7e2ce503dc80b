#pragma once
// The web addresses the windows open: the product's site, its error reports and the maker's
// support address. One place, so that a build can point them somewhere real. An empty one
// is a link the windows do not show: a link that leads nowhere is worse than none, and the
// project has no public pages yet.

namespace talvenor::client {

inline constexpr const char* kProductSite = "";
inline constexpr const char* kErrorReportPage = "";
inline constexpr const char* kSupportMail = "";
inline constexpr const char* kSupportName = "Talvenor";

constexpr bool HasLink(const char* address) {
  return address && *address;
}
// The configurator add-on the settings window names.
inline constexpr const char* kSnegopatSite = "https://snegopat.ru/";

}  // namespace talvenor::client
