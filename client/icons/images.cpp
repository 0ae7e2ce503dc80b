#include "client/icons/images.h"

#include <QHash>
#include <QString>

namespace talvenor::client {

namespace {

struct TSource {
  const char* Theme;  // a freedesktop icon name, or null when no theme has the picture
  const char* File;   // our own picture in the resources
};

QIcon Load(const TSource& s) {
  const QIcon own(QStringLiteral(":/talvenor/icons/") + QLatin1String(s.File) +
                  QStringLiteral(".svg"));
  if (!s.Theme) return own;
  return QIcon::fromTheme(QLatin1String(s.Theme), own);
}

// Icons are built once per key; QIcon shares its data, so copies are cheap.
QIcon Cached(int key, const TSource* s) {
  static QHash<int, QIcon> cache;
  auto it = cache.find(key);
  if (it != cache.end()) return *it;
  QIcon icon = s ? Load(*s) : QIcon();
  cache.insert(key, icon);
  return icon;
}

const TSource* StateSource(int index) {
  static const TSource kRoot{nullptr, "ib-root"}, kFolder{"folder", "folder"},
      kOpen{"folder-open", "folder-open"}, kOther{nullptr, "ib-other"},
      kProgram{"application-x-executable", "program"}, kDoc{"x-office-document", "document"},
      kSheet{"x-office-spreadsheet", "spreadsheet"}, kPdf{"application-pdf", "pdf"},
      k77{nullptr, "1c77"}, k80{nullptr, "1c80"}, k82{nullptr, "1c82"},
      kExpand{nullptr, "expand-all"}, kCollapse{nullptr, "collapse-all"},
      kSettings{"preferences-system", "settings"}, kAbout{"help-about", "about"},
      kHelp{"help-contents", "help"};
  switch (index) {
    case 0: return &kRoot;
    case 1: return &kFolder;
    case 2: return &kOpen;
    case 4: return &kOther;
    case 5: return &kProgram;
    case 6: return &kDoc;
    case 7: return &kSheet;
    case 8: return &kPdf;
    case 9: return &k77;
    case 13: return &k80;
    case 15: return &k82;
    case 22: return &kExpand;
    case 23: return &kCollapse;
    case 27: return &kSettings;
    case 28: return &kAbout;
    case 29: return &kHelp;
    default: return nullptr;
  }
}

const TSource* MainSource(int index) {
  static const TSource kPages[] = {{nullptr, "ib-root"},
                                   {nullptr, "page-chat"},
                                   {nullptr, "page-users"},
                                   {nullptr, "page-bases"}};
  return index >= 0 && index < 4 ? &kPages[index] : nullptr;
}

const TSource* StatusSource(int status) {
  static const TSource kOffline{"user-offline", "status-offline"},
      kOnline{"user-available", "status-online"}, kAway{"user-away", "status-away"},
      kBusy{"user-busy", "status-busy"};
  switch (status) {
    case usOffline: return &kOffline;
    case usOnline: return &kOnline;
    case usWalked: return &kAway;
    case usBusy: return &kBusy;
    default: return nullptr;
  }
}

const TSource* PictureSource(TPicture p) {
  static const TSource kSources[] = {
      {nullptr, "talvenor-host"},             // App
      {nullptr, "banner"},                    // Banner
      {nullptr, "busy"},                      // Busy
      {nullptr, "run-enterprise"},            // Enterprise
      {nullptr, "run-configurator"},          // Configurator
      {nullptr, "run-debugger"},              // Debugger
      {nullptr, "run-monitor"},               // Monitor
      {"document-open", "run-open"},          // Open
      {"system-switch-user", "change-user"},  // ChangeUser
      {"application-exit", "exit"},           // Exit
      {nullptr, "report-error"},              // ReportError
      {"edit-clear", "edit-clear"},           // Clear
  };
  return &kSources[static_cast<int>(p)];
}

// Keys of the cache, one range per list.
constexpr int kStateKeys = 0, kMainKeys = 1000, kStatusKeys = 2000, kPictureKeys = 3000;

}  // namespace

QIcon TDMPic::State(int index) {
  return Cached(kStateKeys + index, StateSource(index));
}

QIcon TDMPic::Main(int index) {
  return Cached(kMainKeys + index, MainSource(index));
}

QIcon TDMPic::Status(int status) {
  return Cached(kStatusKeys + status, StatusSource(status));
}

QIcon TDMPic::Picture(TPicture picture) {
  return Cached(kPictureKeys + static_cast<int>(picture), PictureSource(picture));
}

}  // namespace talvenor::client
