#include "client/chat/conversation.h"

namespace talvenor::chat {

void TConversation::SetHistory(std::vector<THistoryRow> rows, std::string tab_login,
                               std::string own_login, TFormatTime format) {
  entries_.clear();
  rows_ = std::move(rows);
  tab_login_ = std::move(tab_login);
  own_login_ = std::move(own_login);
  format_ = std::move(format);
  entries_.resize(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) entries_[i].Row = i;
}

void TConversation::Add(std::string entry) {
  entries_.push_back(TEntry{std::move(entry), kNoRow});
}

void TConversation::Clear() {
  entries_.clear();
  rows_.clear();
}

const std::string& TConversation::Html(size_t i) {
  TEntry& e = entries_.at(i);
  if (e.Row != kNoRow) {
    THistoryRow& row = rows_[e.Row];
    e.Html = HistoryEntry(row, format_ ? format_(row.Created) : row.Created.ToString(), tab_login_,
                          own_login_);
    row = THistoryRow();  // rendered: the row's texts are no longer needed
    e.Row = kNoRow;
  }
  return e.Html;
}

}  // namespace talvenor::chat
