#pragma once
// What a launch of an IB would do, decided before anything is started: the program and its
// argument vector, or a document or address for the desktop's opener, or the text that
// refuses the launch. Made by RunCommand, carried out by StartPlan.

#include <filesystem>
#include <string>
#include <vector>

#include "common/domain.h"

namespace talvenor::launcher {

enum class TLaunchAction {
  Nothing,  // a folder, or an IB of kind 0: nothing happens and nothing is said
  Start,    // start Program with Arguments
  Open,     // hand Document to the desktop's opener
  Refused,  // tell the user Refusal
};

struct TLaunchPlan {
  TLaunchAction Action = TLaunchAction::Nothing;
  // Start: the program, as a path (or "wine" found on PATH for a Windows program).
  std::string Program;
  // The arguments after the program name, each one exactly as the program receives it.
  std::vector<std::string> Arguments;
  // Where the program starts; empty: the client's own current folder.
  std::filesystem::path WorkingFolder;
  // Open: the file or address. Start of a program or document of its own (kind 1): the file
  // the opener gets when the system cannot start it as a program.
  std::string Document;
  // Refused: the text for the window. The lock notice is information, the rest are errors.
  std::string Refusal;
  bool RefusalIsNotice = false;
  // 1C 7.7: the IB folder that the 7.7 launcher list must hold while the program starts.
  std::string Title77;
  // Index in Arguments of the 1C password switch, -1 when there is none. It is shown masked
  // and never logged.
  int PasswordArgument = -1;
  // What the process list records once the program runs (Handle is set by the start).
  TRunCommand Record;
};

// The arguments as they may be shown: the password switch as "/P" and eight asterisks.
std::vector<std::string> MaskedArguments(const TLaunchPlan& plan);

// "nothing", "start", "open", "refused".
const char* ActionWord(TLaunchAction action);

}  // namespace talvenor::launcher
