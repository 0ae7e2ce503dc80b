#include "client/chat/chat_document.h"

#include "client/chat/chat_text.h"
#include "common/text.h"

namespace talvenor::chat {

namespace {

std::string Header(std::string_view color, std::string_view name, std::string_view date) {
  std::string h;
  h.reserve(64 + name.size() + date.size());
  h.append("<SPAN STYLE=\"color:").append(color).append(";\"><b>");
  h.append(EscapeChatText(name)).append(" (").append(EscapeChatText(date)).append(")</b>");
  return h;
}

std::string Entry(std::string_view color, std::string_view name, std::string_view date,
                  std::string_view text) {
  std::string e = "<div>" + Header(color, name, date) + "</SPAN></div><div>";
  e.append(MessageBody(text)).append("</div>");
  return e;
}

std::string TextOf(const TRow& row, int field) {
  if (field < 0 || static_cast<size_t>(field) >= row.size()) return {};
  const TValue& v = row[static_cast<size_t>(field)];
  switch (v.Kind()) {
    case TValueKind::Text:
    case TValueKind::String:
    case TValueKind::Bytes: return v.TextRef();
    default: return {};
  }
}

std::string_view OrLogin(std::string_view caption, std::string_view login) {
  return caption.empty() ? login : caption;
}

}  // namespace

std::string ChatHead() {
  return "<head><style>" + std::string(kQuoteStyle) + " </style></head><body>";
}

std::string MessageBody(std::string_view text) {
  return BBCodeToHtml(EscapeChatText(text));
}

std::string MessageEntry(TMessageKind kind, std::string_view uname, std::string_view text,
                         std::string_view date) {
  switch (kind) {
    case mkOwn: return Entry(kOwnColor, uname, date, text);
    case mkReceived: return Entry(kReceivedColor, uname, date, text);
    case mkFailure: break;
  }
  std::string e = "<div>" + Header(kFailureColor, uname, date) + " ";
  e.append(EscapeChatText(text)).append("</SPAN></div>");
  return e;
}

std::vector<THistoryRow> ReadHistory(const TDataSet& data) {
  const int text = data.FieldIndex("text");
  const int created = data.FieldIndex("created");
  const int login_sender = data.FieldIndex("login_sender");
  const int caption_sender = data.FieldIndex("caption_sender");
  const int login_to = data.FieldIndex("login_to");
  const int caption_to = data.FieldIndex("caption_to");
  std::vector<THistoryRow> rows;
  rows.reserve(data.RowCount());
  for (const TRow& r : data.Rows) {
    THistoryRow h;
    h.Text = TextOf(r, text);
    h.LoginSender = TextOf(r, login_sender);
    h.CaptionSender = TextOf(r, caption_sender);
    h.LoginTo = TextOf(r, login_to);
    h.CaptionTo = TextOf(r, caption_to);
    if (created >= 0 && static_cast<size_t>(created) < r.size() &&
        r[static_cast<size_t>(created)].Kind() == TValueKind::DateTime)
      h.Created = r[static_cast<size_t>(created)].AsDateTime();
    rows.push_back(std::move(h));
  }
  return rows;
}

std::string HistoryEntry(const THistoryRow& row, std::string_view created,
                         std::string_view tab_login, std::string_view own_login) {
  std::string name(OrLogin(row.CaptionSender, row.LoginSender));
  if (!SameText(own_login, row.LoginSender) && !SameText(own_login, row.LoginTo))
    name.append(" > ").append(OrLogin(row.CaptionTo, row.LoginTo));
  const bool from_correspondent = SameText(row.LoginSender, tab_login);
  return Entry(from_correspondent ? kReceivedColor : kOwnColor, name, created, row.Text);
}

}  // namespace talvenor::chat
