#pragma once
// The IB search of the IB administration: it walks a copy of the IB table taken when the
// search window opened, so that reloads meanwhile neither move nor break it, and goes on
// from the last find in either direction.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/value.h"

namespace talvenor::client::admin {

struct TFoundBase {
  int32_t UID = 0;
  int32_t Folder = 0;
};

class TBaseSearch {
 public:
  // The search window opened: the copy to walk; the previous text is forgotten.
  void Start(TDataSet bases);
  // The window closed: the copy goes.
  void Stop();
  bool Started() const { return started_; }

  // The next IB whose name or comment holds `text` without regard to letter case, walking
  // down or up from the last find (from the first or last row for a new text). Nothing
  // for an empty text or at the end; the next search after the end starts over.
  std::optional<TFoundBase> Next(std::string_view text, bool down);

 private:
  TDataSet bases_;
  bool started_ = false;
  std::string text_;
  int row_ = 0;
};

}  // namespace talvenor::client::admin
