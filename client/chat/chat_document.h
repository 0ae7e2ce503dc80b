#pragma once
// The HTML of a conversation: the head every conversation document starts with and the
// entry of each message, live or from the history. Every value that comes from outside
// (names, logins, captions, message texts, error texts) is escaped here, whatever the
// sending client did, so no user can put markup into another user's view.
//
// An entry is a run of whole blocks (<div>), so a view can append it to a long
// conversation without touching what is there already.

#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "common/value.h"

namespace talvenor::chat {

// The kinds of entry a live conversation shows; the numbers are the hub's line types.
enum TMessageKind : int { mkOwn = 0, mkReceived = 1, mkFailure = 2 };

// Header colours: what the user wrote, what the correspondent wrote, a failure.
inline constexpr std::string_view kOwnColor = "#0074DD";
inline constexpr std::string_view kReceivedColor = "#FF0F3F";
inline constexpr std::string_view kFailureColor = "#FF0000";

// The quote style a conversation carries in its head.
inline constexpr std::string_view kQuoteStyle =
    "blockquote{background: #f9f9f9; border-left: 10px solid #ccc; margin: 1.5em 10px; "
    "padding: 0.5em 10px; quotes: \"\\201C\"\"\\201D\"\"\\2018\"\"\\2019\";}";

// The start of every conversation document, and its end.
std::string ChatHead();
inline constexpr std::string_view kChatTail = "</body>";

// A message as typed, made into HTML: escaped, then tags and smiles converted.
std::string MessageBody(std::string_view text);

// The entry of one live message. `uname` heads it, `date` is the time as the user's locale
// writes it. Own and received messages show their body converted; a failure shows its text
// escaped but not converted, right after the header on the same line.
std::string MessageEntry(TMessageKind kind, std::string_view uname, std::string_view text,
                         std::string_view date);

// One row of a history answer.
struct THistoryRow {
  std::string Text;
  std::string LoginSender, CaptionSender;
  std::string LoginTo, CaptionTo;
  TDateTime Created;
};

// The rows of a history answer (columns text, created, login_sender, caption_sender,
// login_to, caption_to, in any letter case), in the order the server sent them. The text
// is UTF-8 whether it came as text or as bytes; a missing or odd cell reads as empty.
std::vector<THistoryRow> ReadHistory(const TDataSet& data);

// The entry of a history row in the conversation with `tab_login`, read by `own_login`:
// headed by the sender's caption (or login), and when the reader is neither party (an
// administrator reading someone's conversations) also " > " and the addressee. What the
// correspondent wrote is red, everything else blue. Logins compare without regard to case.
std::string HistoryEntry(const THistoryRow& row, std::string_view created,
                         std::string_view tab_login, std::string_view own_login);

}  // namespace talvenor::chat
