#pragma once
// Why the directory could not be read, with a text for the administrator. The window and
// talvenor-cli show the text as it is; the fault lets them react (ask for a password again,
// keep what was read before a size limit).

#include <stdexcept>
#include <string>

namespace talvenor::client::directory {

enum class TDirectoryFault {
  Unreachable,  // no answer from the server (down, wrong address, time-out)
  BindRefused,  // the name, the password or the Kerberos ticket was not accepted
  NoTls,        // a password would have to go in the clear
  Unreadable,   // the container does not exist or may not be read
  Other,
};

class TDirectoryError : public std::runtime_error {
 public:
  TDirectoryError(TDirectoryFault fault, const std::string& text)
      : std::runtime_error(text), Fault(fault) {}
  TDirectoryFault Fault;
};

}  // namespace talvenor::client::directory
