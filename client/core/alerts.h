#pragma once
// Where the hub's pop-up notices go: the alert window of the chat issue implements it, tests
// record. Called on the UI thread.

#include <string>

namespace talvenor::client {

class IAlerts {
 public:
  virtual ~IAlerts() = default;
  virtual void ShowAlert(const std::string& caption, const std::string& text) = 0;
  // A chat message's alert; `sender` is the login it came from.
  virtual void ShowAlertChat(const std::string& caption, const std::string& text,
                             const std::string& sender) = 0;
};

}  // namespace talvenor::client
