#pragma once
// The web addresses the windows open: the product's site, its error reports and the maker's
// support address. One place, so that an installation can point them elsewhere.

namespace talvenor::client {

inline constexpr const char* kProductSite = "https://talvenor.example.org/";
inline constexpr const char* kErrorReportPage = "https://talvenor.example.org/tickets/new";
inline constexpr const char* kSupportMail = "mailto:support@talvenor.example.org";
inline constexpr const char* kSupportName = "Talvenor";
// The configurator add-on the settings window names.
inline constexpr const char* kSnegopatSite = "https://snegopat.ru/";

}  // namespace talvenor::client
