#pragma once
// The switches of talvenor-host. Each argument is compared in lower case at any position;
// unknown arguments are ignored, and listed so that the program can say so. "-file" of the
// Windows program, which showed an empty window, is not one of them.

#include <QStringList>

namespace talvenor::client {

struct THostSwitches {
  // Started by an instance that is ending (change of user, restart): wait for it to end,
  // and never sign in automatically.
  bool StartWaiting = false;
  // Started with the desktop session: stay in the tray.
  bool Minimize = false;
  // "-control LOGIN": start a remote-control session with LOGIN's desktop (in the running
  // instance, when there is one). Empty without the switch.
  QString Control;
  // "-files LOGIN": the running instance opens the file manager on LOGIN's computer.
  QString FilesLogin;
  // The arguments that are no switch of the program.
  QStringList Ignored;
};

// `arguments` without the program name.
THostSwitches ParseHostSwitches(const QStringList& arguments);

}  // namespace talvenor::client
