#include "client/chat/chat_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/client/chat/inert_html.h"

namespace talvenor::chat {
namespace {

// What a chat view shows for a message as typed.
std::string Render(const std::string& typed) {
  return BBCodeToHtml(EscapeChatText(typed));
}

const std::string kNbsp = "&nbsp;";
const std::string kLinkOpen = "<A TARGET=\"_blank\" HREF=\"";

std::string Img(const std::string& src) {
  return "<IMG ALIGN=MIDDLE SRC=\"" + src + "\">";
}

TEST(EscapeChatText, KeepsLayoutAndEscapesMarkup) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a b", "a b"},
      {"a  b", "a " + kNbsp + "b"},
      {"  a", kNbsp + kNbsp + "a"},
      {"\tx", std::string() + kNbsp + kNbsp + kNbsp + kNbsp + kNbsp + kNbsp + kNbsp + kNbsp + "x"},
      {"x\ty", "x\ty"},
      {"a\r\n b", "a<br>" + kNbsp + "b"},
      {"\"<&>\"", "&quot;&lt;&amp;&gt;&quot;"},
      {std::string("\0\x08\x0b\x0c\x0e\x1f", 6), "&#0;&#8;&#11;&#12;&#14;&#31;"},
      {"привет  мир", "привет " + kNbsp + "мир"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeChatText(c.in), c.out) << c.in;
}

TEST(BBCodeToHtml, ConvertsTagsAndSmilesAsSpecified) {
  struct Case {
    std::string typed, html;
  } cases[] = {
      {"[b]bold", "<B>bold</B>"},
      {"[/b]x", "</B>x"},
      {"[I]i[/i] [u]u[/U] [S]s[/s]", "<I>i</I> <U>u</U> <S>s</S>"},
      {"[quote]q", "<BLOCKQUOTE>q</BLOCKQUOTE>"},
      {"[Quote]q[/Quote]", "[Quote]q[/Quote]"},
      {":) :-) =)", Img("0") + " " + Img("0") + " " + Img("0")},
      {"8-)", Img("3")},
      {";) *bomb* о_О", Img("1") + " " + Img("33") + " " + Img("5")},
      {":", ":"},
      {"x", "x"},
      {"[url=http://a]b[/url]", kLinkOpen + "http://a\">b</A>"},
      {"x[/url]", "x[/url]"},
      {"[URL http://x]", kLinkOpen + "http://x\">http://x</A>"},
      {"[url=http://a]b", kLinkOpen + "http://a\">b</A>"},
      {"[URL=\"http://x\"]n[/URL]", kLinkOpen + "&quot;http://x&quot;\">n</A>"},
      {"[URL=mailto:a@b.c]m[/URL]", kLinkOpen + "mailto:a@b.c\">m</A>"},
      {"[URL=http://x]y[/URL]!", kLinkOpen + "http://x\">y</A>!"},
      // The common form with the address between the tags; only allowed schemes link.
      {"[url]http://a/b?c=1[/url]", kLinkOpen + "http://a/b?c=1\">http://a/b?c=1</A>"},
      {"[URL]mailto:a@b.c[/Url] x", kLinkOpen + "mailto:a@b.c\">mailto:a@b.c</A> x"},
      {"[url]javascript:alert(1)[/url]", "[url]javascript:alert(1)[/url]"},
      {"[url]http://a", "[url]http://a"},
      {"[url][/url]", "[url][/url]"},
      {"[GIF smile]", Img("smile.GIF")},
      {"[gif smile]", Img("smile.gif")},
      {"[IMG=7]", Img("7")},
      {"[IMG http://h/p.png]", Img("http://h/p.png")},
      // A closing image tag balances the count but adds nothing to the text.
      {"[IMG=5]x[/IMG]y", Img("5") + "xy"},
      {"x[/IMG]", "x[/IMG]"},
      {"[code]x[/code]", "<PRE>x</PRE>"},
      {"[CODE][b]x[/Code]", "<PRE><B>x</PRE></B>"},
      {"[code]x", "[code]x"},
      {"[code]x[/code", "<PRE>x[/code</PRE>"},
      {"[x]", "[x]"},
      {"[ab]", "[ab]"},
      {"a [b", "a [b"},
      {"[[url=http://a]x", "[[url=http://a]x"},
      {"[url=http://a/:)]", kLinkOpen + "http://a/[IMG=0\">]</A>"},
      {"[" + std::string(255, 'a') + "]", "[" + std::string(255, 'a') + "]"},
      {"[URL=http://" + std::string(243, 'a') + "]x",
       kLinkOpen + "http://" + std::string(243, 'a') + "\">x</A>"},
      {"[URL=http://" + std::string(244, 'a') + "]x",
       "[URL=http://" + std::string(244, 'a') + "]x"},
      {"a  b", "a " + kNbsp + "b"},
      {"\tx", std::string() + kNbsp + kNbsp + kNbsp + kNbsp + kNbsp + kNbsp + kNbsp + kNbsp + "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.typed), c.html) << c.typed;
  EXPECT_EQ(BBCodeToHtml(""), "");
}

// The semicolon that ends a character reference belongs to the escaping; it must not
// combine with the next character into a wink.
TEST(BBCodeToHtml, EscapedCharactersNeverBecomeSmiles) {
  struct Case {
    std::string typed, html;
  } cases[] = {
      {"(\"x\")", "(&quot;x&quot;)"},  {"a  )", "a " + kNbsp + ")"}, {"<-)", "&lt;-)"},
      {"&) ;)", "&amp;) " + Img("1")}, {"x;-)", "x" + Img("1")},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.typed), c.html) << c.typed;
}

TEST(BBCodeToHtml, HostileMessagesComeOutInert) {
  const std::string long_tag = "[url=javascript:" + std::string(300, 'a') + "]x";
  const std::string hostile[] = {
      "[url=javascript:alert(1)]x[/url]",
      "[URL=\"javascript:alert(1)\"]x[/URL]",
      "[url=JaVaScRiPt:alert(1)]x[/url]",
      "[url=&#106;avascript:alert(1)]x[/url]",
      "[url=java\x01script:alert(1)]x[/url]",
      "[url=file:///etc/passwd]x[/url]",
      "[url=smb://host/share]x[/url]",
      "[url=/usr/bin/xterm]x[/url]",
      "[URL javascript:alert(1)]",
      "[url= http://x]x[/url]",
      "[url=http://a\" onmouseover=\"alert(1)]x[/url]",
      "[img=x\" onerror=alert(1)]",
      "[IMG javascript:alert(1)]",
      "[img=file:///etc/passwd]",
      "[img=36]",
      "[GIF x\" onerror=alert(1)]",
      "[GIF file:///etc/passwd]",
      "[url=http://a][url=http://b]x[/url]",
      "[/url][/url][url=http://a][b][i]",
      "[img=1][/img][/img][/img]\">",
      long_tag,
      "[code]<script>alert(1)</script>[/code",
      "[code]<script>alert(1)</script>",
      "<script>alert(1)</script><img src=x onerror=alert(1)>",
      "[url=http://x]<b onmouseover=alert(1)>[/url]",
      "[url=http://x/[b]]y[/url]",
  };
  for (const auto& typed : hostile) {
    const std::string html = Render(typed);
    EXPECT_EQ(testing::InertProblem(html), "") << typed << "\n -> " << html;
  }
  // Not allowed as a link means not a link at all, and its closing tag stays text too.
  EXPECT_EQ(Render("[url=javascript:alert(1)]x[/url]"), "[url=javascript:alert(1)]x[/url]");
  EXPECT_EQ(Render("[URL=\"javascript:x\"]y[/URL]"), "[URL=&quot;javascript:x&quot;]y[/URL]");
  EXPECT_EQ(Render("[img=x\" onerror=1]z[/img]"), "[img=x&quot; onerror=1]z[/img]");
}

// Text that missed the escaping (a peer's client can send anything) must still not end a
// link or picture address early and add attributes of its own.
TEST(BBCodeToHtml, UnescapedAddressesStayInsideTheirAttribute) {
  struct Case {
    std::string raw, html;
  } cases[] = {
      {"[url=http://a\" onmouseover=\"alert(1)]x[/url]",
       kLinkOpen + "http://a&quot; onmouseover=&quot;alert(1)\">x</A>"},
      {"[URL http://a\" onclick=\"x]",
       kLinkOpen + "http://a&quot; onclick=&quot;x\">http://a&quot; onclick=&quot;x</A>"},
      {"[img=http://a/\" onerror=\"x]", Img("http://a/&quot; onerror=&quot;x")},
      {"[IMG http://a/\"><b>]", Img("http://a/&quot;&gt;&lt;b&gt;")},
      {"[GIF http://a/\" onerror=\"x]", Img("http://a/&quot; onerror=&quot;x.GIF")},
      {"[url=\"http://a\"]x[/url]", kLinkOpen + "&quot;http://a&quot;\">x</A>"},
      {"[url=http://a/[b]]x", kLinkOpen + "http://a/&lt;B&gt;\">x</A>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    const std::string html = BBCodeToHtml(c.raw);
    EXPECT_EQ(html, c.html);
    EXPECT_EQ(testing::InertProblem(html), "");
  }
}

TEST(SmileCode, FirstCodeOfEachSmile) {
  EXPECT_EQ(SmileCode(0), ":)");
  EXPECT_EQ(SmileCode(5), "o_O");
  EXPECT_EQ(SmileCode(15), ":-|");
  EXPECT_EQ(SmileCode(35), "*odnkls*");
  EXPECT_EQ(SmileCode(-1), "");
  EXPECT_EQ(SmileCode(36), "");
}

}  // namespace
}  // namespace talvenor::chat
