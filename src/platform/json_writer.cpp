/*
 * Appends JSON tokens straight to the caller's string, with no document kept in memory. One flag,
 * comma_, decides whether the next token needs a comma: values and closing brackets set it, keys
 * and opening brackets clear it. Strings go through one of two escapers, chosen by the writer's
 * form.
 */
#include "platform/json_writer.h"

#include "platform/text.h"

namespace rostermark::platform {
namespace {

// Writes four digits from the highest nibble down, so unit must fit in 16 bits; hex picks the
// letter case.
void AppendUnitEscape(std::string& out, unsigned unit, const char* hex) {
  out += "\\u";
  out += hex[(unit >> 12) & 0xF];
  out += hex[(unit >> 8) & 0xF];
  out += hex[(unit >> 4) & 0xF];
  out += hex[unit & 0xF];
}

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

// One character below U+0080 in the wire form.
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
        AppendUnitEscape(out, static_cast<unsigned char>(c), kUpperHex);
      } else {
        out += c;
      }
  }
}

void AppendWireString(std::string& out, std::string_view utf8) {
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
    for (char16_t unit : text::ToUtf16(utf8.substr(i, j - i))) {
      AppendUnitEscape(out, unit, kUpperHex);
    }
    i = j;
  }
}

// Works byte by byte without decoding, so malformed UTF-8 passes through untouched.
void AppendByteString(std::string& out, std::string_view bytes) {
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7f) {
      AppendUnitEscape(out, u, kLowerHex);
    } else {
      out += c;
    }
  }
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text, JsonStrings form) {
  out += '"';
  if (form == JsonStrings::kAscii) {
    AppendWireString(out, text);
  } else {
    AppendByteString(out, text);
  }
  out += '"';
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  // The comma goes before the name; clearing the flag afterwards keeps one from appearing between
  // the colon and the value. A second member thus gives {"a":1,"b":2}.
  Separate();
  AppendJsonString(out_, name, form_);
  out_ += ':';
  comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
  Separate();
  AppendJsonString(out_, text, form_);
  comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::Integer(std::int64_t value) {
  Separate();
  out_ += std::to_string(value);
  comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  Separate();
  out_ += value ? "true" : "false";
  comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::Null() {
  Separate();
  out_ += "null";
  comma_ = true;
  return *this;
}

}  // namespace rostermark::platform
