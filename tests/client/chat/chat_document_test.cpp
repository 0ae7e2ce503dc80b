#include "client/chat/chat_document.h"

#include <gtest/gtest.h>

#include <string>

#include "client/chat/chat_links.h"
#include "tests/client/chat/inert_html.h"

namespace talvenor::chat {
namespace {

std::string Head(std::string_view color, const std::string& name_and_date) {
  return "<SPAN STYLE=\"color:" + std::string(color) + ";\"><b>" + name_and_date + "</b>";
}

TEST(ChatDocument, EachKindHasItsHeaderColourAndBody) {
  struct Case {
    TMessageKind kind;
    std::string uname, text, html;
  } cases[] = {
      {mkOwn, "admin", "[b]да[/b] :)",
       "<div>" + Head(kOwnColor, "admin (01.02.2024 10:00)") +
           "</SPAN></div><div><B>да</B> <IMG ALIGN=MIDDLE SRC=\"0\"></div>"},
      {mkReceived, "ivanov", "a<b",
       "<div>" + Head(kReceivedColor, "ivanov (01.02.2024 10:00)") +
           "</SPAN></div><div>a&lt;b</div>"},
      // A failure shows its text after the header, escaped with its line break, not converted.
      {mkFailure, "ОШИБКА!", "Нет связи\r\nСообщение не доставлено! [b]:)",
       "<div>" + Head(kFailureColor, "ОШИБКА! (01.02.2024 10:00)") +
           " Нет связи<br>Сообщение не доставлено! [b]:)</SPAN></div>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MessageEntry(c.kind, c.uname, c.text, "01.02.2024 10:00"), c.html);
  }
  EXPECT_EQ(ChatHead(),
            "<head><style>blockquote{background: #f9f9f9; border-left: 10px solid #ccc; margin: "
            "1.5em 10px; padding: 0.5em 10px; quotes: \"\\201C\"\"\\201D\"\"\\2018\"\"\\2019\";} "
            "</style></head><body>");
}

// Names, captions, logins and texts come from other users; none of them may become markup.
TEST(ChatDocument, HostileNamesAndTextsStayText) {
  const std::string hostile[] = {
      "<script>alert(1)</script>",        "<img src=x onerror=alert(1)>",
      "\"><b onmouseover=alert(1)>x",     "<a href=\"javascript:alert(1)\">x</a>",
      "[url=javascript:alert(1)]x[/url]", "[url=file:///etc/passwd]x[/url]",
      "</SPAN></div><div style=\"x\">",
  };
  for (const std::string& h : hostile) {
    SCOPED_TRACE(h);
    for (TMessageKind kind : {mkOwn, mkReceived, mkFailure}) {
      const std::string as_name = MessageEntry(kind, h, "text", h);
      const std::string as_text = MessageEntry(kind, "name", h, "date");
      // The entry's own frame, with everything between the tags checked for markup.
      for (const std::string& e : {as_name, as_text}) {
        std::string inner = e;
        for (const std::string_view own :
             {"<div>", "</div>", "<SPAN STYLE=\"color:#0074DD;\">",
              "<SPAN STYLE=\"color:#FF0F3F;\">", "<SPAN STYLE=\"color:#FF0000;\">", "</SPAN>",
              "<b>", "</b>"}) {
          for (size_t p; (p = inner.find(own)) != std::string::npos;) inner.erase(p, own.size());
        }
        EXPECT_EQ(testing::InertProblem(inner), "") << e;
      }
    }
    const THistoryRow row{h, h, h, h, h, {}};
    std::string entry = HistoryEntry(row, h, "ivanov", "admin");
    EXPECT_EQ(entry.find("<script"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("<img"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("<a "), std::string::npos) << entry;
  }
}

TEST(ChatDocument, HistoryNamesAndColours) {
  struct Case {
    const char* what;
    THistoryRow row;
    std::string header;
  } cases[] = {
      {"from the correspondent, red, by caption",
       {"x", "ivanov", "Иванов И.И.", "admin", "Администратор", {}},
       Head(kReceivedColor, "Иванов И.И. (d)")},
      {"from the reader, blue, login when no caption",
       {"x", "ADMIN", "", "ivanov", "Иванов И.И.", {}},
       Head(kOwnColor, "ADMIN (d)")},
      {"a third user to the correspondent, read by an administrator",
       {"x", "petrov", "Петров", "ivanov", "Иванов И.И.", {}},
       Head(kOwnColor, "Петров &gt; Иванов И.И. (d)")},
      {"the correspondent to a third user, addressee by login",
       {"x", "Ivanov", "", "petrov", "", {}},
       Head(kReceivedColor, "Ivanov &gt; petrov (d)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HistoryEntry(c.row, "d", "ivanov", "admin"),
              "<div>" + c.header + "</SPAN></div><div>x</div>");
  }
}

TEST(ChatLinks, OnlyWebAndMailAddressesOpen) {
  struct Case {
    std::string reported;
    std::optional<std::string> opened;
  } cases[] = {
      {"http://example.org/a?b=1&c=2", "http://example.org/a?b=1&c=2"},
      {"\"https://example.org\"", "https://example.org"},
      {"HTTP://EXAMPLE.ORG", "HTTP://EXAMPLE.ORG"},
      {"mailto:help@example.org", "mailto:help@example.org"},
      {"javascript:alert(1)", std::nullopt},
      {"\"javascript:alert(1)\"", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"/usr/bin/xterm", std::nullopt},
      {"smb://host/share", std::nullopt},
      {"x-scheme-handler://a", std::nullopt},
      {" http://example.org", std::nullopt},
      {"http://a b", std::nullopt},
      {"http://", std::nullopt},
      {"mailto:", std::nullopt},
      {"\"http://a", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reported);
    EXPECT_EQ(OpenableLink(c.reported), c.opened);
  }
}

TEST(ChatLinks, LinkDialogTag) {
  struct Case {
    std::string typed, address;
  } cases[] = {
      {"example.org", "http://example.org"},
      {"HTTP://example.org", "HTTP://example.org"},
      {"https://example.org", "https://example.org"},
      {"mailto:a@b.c", "mailto:a@b.c"},
      {"  example.org/x ", "http://example.org/x"},
      {"example.org/?go=http://x", "http://example.org/?go=http://x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(LinkAddress(c.typed), c.address);
  }
  EXPECT_EQ(LinkTag("http://example.org", "пример"), "[URL=\"http://example.org\"]пример[/URL]");
  EXPECT_EQ(LinkTag("http://a/\"]x[b]", "n"), "[URL=\"http://a/%22%5Dx%5Bb%5D\"]n[/URL]");
}

}  // namespace
}  // namespace talvenor::chat
