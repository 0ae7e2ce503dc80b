#include "client/chat/chat_text.h"

#include <array>
#include <cstdint>
#include <utility>

#include "common/smiles.h"
#include "common/text.h"

namespace talvenor::chat {

namespace {

// The output of one input byte of EscapeChatText and the space-run flag after it. Bytes of
// multi-byte characters fall under "any other character".
template <class Emit>
void EscapeEach(std::string_view text, Emit&& emit) {
  static constexpr std::string_view kNbsp = "&nbsp;";
  bool space_run = true;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\n':
        emit("<br>");
        space_run = true;
        break;
      case '\r': break;
      case '\t':
        if (space_run) {
          for (int i = 0; i < 8; ++i) emit(kNbsp);
        } else {
          emit("\t");
        }
        break;
      case ' ':
        emit(space_run ? kNbsp : std::string_view(" "));
        space_run = true;
        break;
      case '"':
        emit("&quot;");
        space_run = false;
        break;
      case '&':
        emit("&amp;");
        space_run = false;
        break;
      case '<':
        emit("&lt;");
        space_run = false;
        break;
      case '>':
        emit("&gt;");
        space_run = false;
        break;
      default:
        if (c < 32) {
          char ref[5] = {'&', '#', 0, 0, 0};
          size_t n = 2;
          if (c >= 10) ref[n++] = static_cast<char>('0' + c / 10);
          ref[n++] = static_cast<char>('0' + c % 10);
          ref[n++] = ';';
          emit(std::string_view(ref, n));
        } else {
          emit(std::string_view(&ch, 1));
        }
        space_run = false;
    }
  }
}

bool IsOneCharacter(std::string_view s) {
  if (s.empty()) return false;
  const auto b = static_cast<unsigned char>(s[0]);
  const size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
  return s.size() == len;
}

// Length in UTF-16 code units, the unit in which tag lengths have always been counted.
size_t Utf16Length(std::string_view s) {
  size_t n = 0;
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b & 0xC0) != 0x80) ++n;
    if (b >= 0xF0) ++n;
  }
  return n;
}

bool IsEntityChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#';
}

// True when the ';' at `semi` ends a character reference ("&quot;", "&#9;", ...). Such a
// semicolon belongs to the escaping, not to the user's text, so it never starts a smile.
bool EndsEntity(std::string_view s, size_t semi) {
  size_t k = semi;
  while (k > 0 && semi - k < 10 && IsEntityChar(s[k - 1])) --k;
  return k > 0 && k < semi && s[k - 1] == '&';
}

// ReplaceAll for a smile code, except where the code would begin at the end of a character
// reference: "&quot;)" is a quote and a parenthesis, not a wink.
std::string ReplaceSmile(std::string_view s, std::string_view code, std::string_view tag) {
  std::string out;
  size_t copied = 0;
  size_t pos = 0;
  while ((pos = s.find(code, pos)) != std::string_view::npos) {
    if (code.front() == ';' && EndsEntity(s, pos)) {
      ++pos;
      continue;
    }
    if (out.empty()) out.reserve(s.size() + 16);
    out.append(s, copied, pos - copied);
    out.append(tag);
    pos += code.size();
    copied = pos;
  }
  if (copied == 0) return std::string(s);
  out.append(s, copied);
  return out;
}

// Decodes the character references an HTML view would decode in an attribute value, so
// that an address is judged as the view will hand it on. Unknown references stay as they
// are, which can only make an address fail the checks below.
std::string DecodeEntities(std::string_view s) {
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"amp", "&"}, {"quot", "\""}, {"lt", "<"}, {"gt", ">"}, {"apos", "'"}, {"nbsp", "\xC2\xA0"},
  };
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const size_t semi = s[i] == '&' ? s.find(';', i + 1) : std::string_view::npos;
    if (semi == std::string_view::npos || semi - i > 12) {
      out += s[i++];
      continue;
    }
    const std::string_view name = s.substr(i + 1, semi - i - 1);
    bool done = false;
    if (name.size() >= 2 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      uint32_t cp = 0;
      bool ok = name.size() > (hex ? 2u : 1u);
      for (size_t k = hex ? 2 : 1; ok && k < name.size(); ++k) {
        const char c = name[k];
        int d = c >= '0' && c <= '9' ? c - '0' : -1;
        if (hex && d < 0 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (hex && d < 0 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        ok = d >= 0 && cp <= 0x10FFFF;
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
      }
      if (ok && cp > 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        AppendUtf8(out, cp);
        done = true;
      }
    } else {
      for (const auto& [entity, text] : kNamed) {
        if (name == entity) {
          out += text;
          done = true;
          break;
        }
      }
    }
    if (done) {
      i = semi + 1;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// `prefix` is lower-case ASCII.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The address as the view will report it, without the double quotes that the link dialog
// puts around it.
std::string PlainAddress(std::string_view x) {
  std::string a = DecodeEntities(x);
  if (!a.empty() && a.front() == '"') a.erase(0, 1);
  if (!a.empty() && a.back() == '"') a.pop_back();
  return a;
}

bool IsWebAddress(std::string_view a) {
  return StartsWithNoCase(a, "http:") || StartsWithNoCase(a, "https:");
}

bool IsLinkAddress(std::string_view x) {
  const std::string a = PlainAddress(x);
  return IsWebAddress(a) || StartsWithNoCase(a, "mailto:");
}

bool IsSmileNumber(std::string_view a) {
  if (a.empty() || a.size() > 2) return false;
  int n = 0;
  for (const char c : a) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n < kSmileCount;
}

bool IsImageSource(std::string_view x) {
  const std::string a = PlainAddress(x);
  return IsSmileNumber(a) || IsWebAddress(a);
}

// [GIF name] names a picture without a scheme or path; the view looks such names up among
// its own pictures. Anything with other characters must be a web address.
bool IsGifSource(std::string_view x) {
  const std::string a = PlainAddress(x);
  if (IsWebAddress(a)) return true;
  for (const char c : a) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

// An address as it goes between the double quotes of an attribute. Escaped text holds none
// of these characters, so this changes nothing there; text that missed the escaping still
// cannot end the attribute and add attributes or elements of its own.
void AppendAttribute(std::string& out, std::string_view x) {
  for (const char c : x) {
    switch (c) {
      case '"': out.append("&quot;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      default: out.push_back(c);
    }
  }
}

size_t FindNoCase(std::string_view s, std::string_view what, size_t from) {
  for (size_t i = from; i + what.size() <= s.size(); ++i) {
    if (StartsWithNoCase(s.substr(i), what)) return i;
  }
  return std::string_view::npos;
}

size_t Count(std::string_view s, std::string_view what) {
  size_t n = 0;
  for (size_t pos = s.find(what); pos != std::string_view::npos;
       pos = s.find(what, pos + what.size()))
    ++n;
  return n;
}

// The bracket-tag scan. Everything that is not a recognised, allowed tag is copied as it
// stands; the tag texts inserted before (fixed tags, smile tags) take part like typed ones.
std::string ScanTags(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  size_t copy = 0;
  int links = 0;
  int images = 0;
  // Where the next closing code tag starts; searched once per position, so that a message
  // full of unclosed [code] tags stays linear.
  size_t code_end = 0;
  bool code_end_known = false;
  for (;;) {
    const size_t open = s.find('[', copy);
    if (open == std::string_view::npos) {
      out.append(s, copy);
      break;
    }
    out.append(s, copy, open - copy);
    const size_t close = s.find(']', open + 1);
    if (close == std::string_view::npos) {
      out.append(s, open);
      break;
    }
    const std::string_view whole = s.substr(open, close - open + 1);
    const std::string_view t = s.substr(open + 1, close - open - 1);
    size_t next = close + 1;
    // [url]address[/url], the common form: the address is also the link's text.
    if (t.size() == 3 && StartsWithNoCase(t, "url")) {
      const size_t end_tag = FindNoCase(s, "[/url]", next);
      const std::string_view address =
          end_tag == std::string_view::npos ? std::string_view() : s.substr(next, end_tag - next);
      if (!address.empty() && Utf16Length(address) < 255 &&
          address.find('[') == std::string_view::npos && IsLinkAddress(address)) {
        out.append("<A TARGET=\"_blank\" HREF=\"");
        AppendAttribute(out, address);
        out.append("\">");
        AppendAttribute(out, address);
        out.append("</A>");
        copy = end_tag + 6;
        continue;
      }
    }
    if (Utf16Length(t) >= 255 || t.size() < 4) {
      out.append(whole);
      copy = next;
      continue;
    }
    std::string k(t.substr(0, 4));
    for (char& c : k)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const std::string_view x = t.substr(4);

    if (k == "URL=" && IsLinkAddress(x)) {
      out.append("<A TARGET=\"_blank\" HREF=\"");
      AppendAttribute(out, x);
      out.append("\">");
      ++links;
    } else if (k == "URL " && IsLinkAddress(x)) {
      out.append("<A TARGET=\"_blank\" HREF=\"");
      AppendAttribute(out, x);
      out.append("\">");
      AppendAttribute(out, x);
      out.append("</A>");
    } else if ((k == "IMG=" || k == "IMG ") && IsImageSource(x)) {
      out.append("<IMG ALIGN=MIDDLE SRC=\"");
      AppendAttribute(out, x);
      out.append("\">");
      if (k == "IMG=") ++images;
    } else if (k == "GIF " && IsGifSource(x)) {
      out.append("<IMG ALIGN=MIDDLE SRC=\"");
      AppendAttribute(out, x);
      out.append(".").append(t.substr(0, 3)).append("\">");
    } else if (k == "CODE" && t.size() == 4) {
      if (!code_end_known || (code_end != std::string_view::npos && code_end < next)) {
        code_end = FindNoCase(s, "[/code", next);
        code_end_known = true;
      }
      const size_t end_tag = code_end;
      if (end_tag == std::string_view::npos) {
        out.append(whole);
      } else {
        const size_t end_close = s.find(']', end_tag + 6);
        // Without a "]" after the closing tag the rest of the message is the code block.
        const size_t body_end = end_close == std::string_view::npos ? s.size() : end_tag;
        out.append("<PRE>").append(s.substr(next, body_end - next)).append("</PRE>");
        next = end_close == std::string_view::npos ? s.size() : end_close + 1;
      }
    } else if (k == "/URL" && links > 0) {
      out.append("</A>");
      --links;
    } else if (k == "/IMG" && images > 0) {
      // The image element is complete already; the closing tag only balances the count.
      --images;
    } else {
      out.append(whole);
    }
    copy = next;
  }
  return out;
}

void CloseOpenElements(std::string& out) {
  static constexpr std::pair<std::string_view, std::string_view> kPairs[] = {
      {"<B>", "</B>"},
      {"<I>", "</I>"},
      {"<U>", "</U>"},
      {"<S>", "</S>"},
      {"<PRE>", "</PRE>"},
      {"<A ", "</A>"},
      {"<BLOCKQUOTE>", "</BLOCKQUOTE>"},
  };
  for (const auto& [open, close] : kPairs) {
    const size_t opened = Count(out, open);
    const size_t closed = Count(out, close);
    for (size_t i = closed; i < opened; ++i) out.append(close);
  }
}

}  // namespace

std::string EscapeChatText(std::string_view text) {
  size_t size = 0;
  EscapeEach(text, [&](std::string_view piece) { size += piece.size(); });
  std::string out;
  out.reserve(size);
  EscapeEach(text, [&](std::string_view piece) { out.append(piece); });
  return out;
}

std::string BBCodeToHtml(std::string_view escaped) {
  if (escaped.empty()) return {};
  if (IsOneCharacter(escaped)) return std::string(escaped);

  static constexpr std::pair<std::string_view, std::string_view> kFixed[] = {
      {"[B]", "<B>"},
      {"[/B]", "</B>"},
      {"[b]", "<B>"},
      {"[/b]", "</B>"},
      {"[I]", "<I>"},
      {"[/I]", "</I>"},
      {"[i]", "<I>"},
      {"[/i]", "</I>"},
      {"[U]", "<U>"},
      {"[/U]", "</U>"},
      {"[u]", "<U>"},
      {"[/u]", "</U>"},
      {"[S]", "<S>"},
      {"[/S]", "</S>"},
      {"[s]", "<S>"},
      {"[/s]", "</S>"},
      {"[quote]", "<BLOCKQUOTE>"},
      {"[/quote]", "</BLOCKQUOTE>"},
      {"[QUOTE]", "<BLOCKQUOTE>"},
      {"[/QUOTE]", "</BLOCKQUOTE>"},
  };
  std::string s(escaped);
  for (const auto& [tag, html] : kFixed) {
    if (s.find(tag) != std::string::npos) s = ReplaceAll(s, tag, html);
  }
  for (const TSmile& smile : SmileTable()) {
    for (const std::string& code : smile.Str) {
      if (s.find(code) != std::string::npos) s = ReplaceSmile(s, code, smile.ChangeStr);
    }
  }
  std::string out = ScanTags(s);
  CloseOpenElements(out);
  return out;
}

std::string SmileCode(int index) {
  if (index < 0 || index >= kSmileCount) return {};
  const TSmile& smile = SmileTable()[index];
  return smile.Str.empty() ? std::string() : smile.Str.front();
}

}  // namespace talvenor::chat
