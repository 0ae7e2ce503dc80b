#pragma once
// The switches of talvenor-host. Each argument is compared in lower case at any position;
// unknown arguments are ignored.

#include <QStringList>

namespace talvenor::client {

struct THostSwitches {
  // Started by an instance that is ending (change of user, restart): wait for it to end,
  // and never sign in automatically.
  bool StartWaiting = false;
  // Started with the desktop session: stay in the tray.
  bool Minimize = false;
  // Show only the window "Разворачивание информационной базы", beside a running instance.
  bool File = false;
};

// `arguments` without the program name.
THostSwitches ParseHostSwitches(const QStringList& arguments);

}  // namespace talvenor::client
