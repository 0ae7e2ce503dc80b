#pragma once
// The entries of one conversation in order: a history answer and the live lines after it.
// History rows are turned into HTML only when first asked for, so a history of thousands of
// messages costs little until the user scrolls back to it.

#include <functional>
#include <string>
#include <vector>

#include "client/chat/chat_document.h"

namespace talvenor::chat {

class TConversation {
 public:
  // How a message's time is written (the user's locale).
  using TFormatTime = std::function<std::string(TDateTime)>;

  // Replaces every entry with the rows of a history answer, seen in the conversation with
  // `tab_login` by `own_login`.
  void SetHistory(std::vector<THistoryRow> rows, std::string tab_login, std::string own_login,
                  TFormatTime format);
  // One more entry, already HTML (MessageEntry).
  void Add(std::string entry);
  void Clear();

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Entry `i` as HTML.
  const std::string& Html(size_t i);

 private:
  struct TEntry {
    std::string Html;
    size_t Row = kNoRow;  // the history row still to render
  };
  static constexpr size_t kNoRow = static_cast<size_t>(-1);

  std::vector<TEntry> entries_;
  std::vector<THistoryRow> rows_;
  std::string tab_login_, own_login_;
  TFormatTime format_;
};

}  // namespace talvenor::chat
