#pragma once
// Why a dialog refuses to save: the text of the error box and the box to focus.

#include <string>

namespace talvenor::client::admin {

struct TEditError {
  std::string Field;  // the name of the control that gets the focus
  std::string Text;   // the error box's text
};

}  // namespace talvenor::client::admin
