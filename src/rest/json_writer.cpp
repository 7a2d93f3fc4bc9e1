/*
 * Builds JSON string literals and integers by appending to the caller's buffer. AppendJsonString
 * walks the text once, sending ASCII characters to AppendAscii and other runs through UTF-16 to
 * AppendUnitEscape, which also serves the control characters that have no short escape.
 */
#include "rest/json_writer.h"

#include "platform/text.h"

namespace rostermark::rest {
namespace {

void AppendUnitEscape(std::string& out, unsigned unit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\u";
  out += kHex[(unit >> 12) & 0xF];
  out += kHex[(unit >> 8) & 0xF];
  out += kHex[(unit >> 4) & 0xF];
  out += kHex[unit & 0xF];
}

// Escapes one character below U+0080; returns false when it needs no escape.
void AppendAscii(std::string& out, char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '/':
      out += "\\/";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      if (static_cast<unsigned char>(c) < 0x20) {
        AppendUnitEscape(out, static_cast<unsigned char>(c));
      } else {
        out += c;
      }
  }
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  size_t i = 0;
  while (i < utf8.size()) {
    // Runs of ASCII take the quick road; anything else goes through UTF-16 code units.
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      AppendAscii(out, utf8[i]);
      ++i;
      continue;
    }
    size_t j = i;
    while (j < utf8.size() && static_cast<unsigned char>(utf8[j]) >= 0x80) ++j;
    for (char16_t unit : text::ToUtf16(utf8.substr(i, j - i))) AppendUnitEscape(out, unit);
    i = j;
  }
  out += '"';
}

void AppendJsonInteger(std::string& out, std::int64_t value) { out += std::to_string(value); }

}  // namespace rostermark::rest
