// The program's one JSON writer: REST answers, the status document, the command line's
// documents and the journal's lines are all written through it.
//
// Strings come in two forms:
//  - kAscii (the REST wire form): '"', '\' and '/' as \", \\ and \/; backspace, tab, line feed,
//    form feed and carriage return as \b \t \n \f \r; every other character below U+0020 or
//    above U+007F as \u and four upper-case hexadecimal digits of each UTF-16 code unit (lone
//    surrogates included). The output is pure ASCII.
//  - kBytes (the journal's form): '"' and '\' as \" and \\, bytes below 0x20 and 0x7F as \u
//    and four lower-case hexadecimal digits, every other byte as it is, so that any byte string
//    (valid UTF-8 or not) reads back unchanged.
// No white space between tokens. Pure; one JsonWriter belongs to one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rostermark::platform {

enum class JsonStrings { kAscii, kBytes };

// Appends the JSON string literal (quotes included) of text.
void AppendJsonString(std::string& out, std::string_view text,
                      JsonStrings form = JsonStrings::kAscii);

// Appends JSON values to a string, with the commas between them. The caller keeps the nesting
// right: a Key before every value inside an object, an End for every Begin.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out, JsonStrings form = JsonStrings::kAscii)
      : out_(out), form_(form) {}

  JsonWriter& BeginObject() { return Open('{'); }
  JsonWriter& EndObject() { return Close('}'); }
  JsonWriter& BeginArray() { return Open('['); }
  JsonWriter& EndArray() { return Close(']'); }

  // A member's name; its value follows.
  JsonWriter& Key(std::string_view name);

  JsonWriter& String(std::string_view text);
  // A signed 64-bit number (an unsigned value above INT64_MAX, converted by the caller, comes
  // out negative, as the REST wire contract has it).
  JsonWriter& Integer(std::int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // A member with its value in one step.
  JsonWriter& Member(std::string_view name, std::string_view text) { return Key(name).String(text); }
  JsonWriter& Member(std::string_view name, const char* text) { return Key(name).String(text); }
  JsonWriter& Member(std::string_view name, const std::string& text) {
    return Key(name).String(text);
  }
  JsonWriter& Member(std::string_view name, std::int64_t value) { return Key(name).Integer(value); }
  JsonWriter& Member(std::string_view name, std::int32_t value) { return Key(name).Integer(value); }
  JsonWriter& Member(std::string_view name, bool value) { return Key(name).Bool(value); }

 private:
  void Separate() {
    if (comma_) out_ += ',';
  }
  JsonWriter& Open(char bracket) {
    Separate();
    out_ += bracket;
    comma_ = false;
    return *this;
  }
  JsonWriter& Close(char bracket) {
    out_ += bracket;
    comma_ = true;
    return *this;
  }

  std::string& out_;
  JsonStrings form_;
  bool comma_ = false;  // a value was written last: the next one needs a comma
};

}  // namespace rostermark::platform
