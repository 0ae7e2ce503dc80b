#pragma once
// Chat messages as typed (BBCode-style tags and smile codes) turned into the small HTML
// fragment the chat views show. Texts are UTF-8; nothing here depends on the views.

#include <string>
#include <string_view>

namespace talvenor::chat {

// Makes text safe for HTML and keeps its layout: line feeds become <br>, a run of spaces
// keeps one breaking space and turns the rest (and spaces or tabs at a line start) into
// non-breaking ones, control characters become numeric references.
std::string EscapeChatText(std::string_view text);

// Turns an escaped message into HTML: fixed tags ([B], [I], [U], [S], [quote]), smile codes,
// then bracket tags ([URL=..], [IMG=..], [GIF ..], [CODE]) in one scan, and finally closes
// elements left open. Only links to http, https and mailto addresses, and images that are
// smiles or http(s) pictures, become elements; other such tags stay text. The input must
// come from EscapeChatText: the output is safe HTML only for escaped input. Even without
// the escaping, a link or picture address never ends its attribute early.
std::string BBCodeToHtml(std::string_view escaped);

// The first code of smile `index`, empty for an index outside the table.
std::string SmileCode(int index);

}  // namespace talvenor::chat
