// A read-only INI file with the Windows private-profile rules.
//
// The file is read once, at construction; a file that is missing or cannot be read reads as
// empty, so every lookup gives its default, and so does anything but a regular file (a FIFO is
// not waited on) and a file larger than kMaxBytes. Accepted encodings: UTF-8 with or without a byte
// order mark, and UTF-16LE with its byte order mark; lines end in CRLF, LF or CR.
//
// Rules, as files written by Windows programs expect them:
//  - section and key names match without regard to (ASCII) letter case;
//  - the first match wins: a repeated section continues the earlier one, and of two lines with
//    the same key the first counts;
//  - a value is the text after the first '=' with surrounding blanks removed and, when it is
//    enclosed in a pair of single or double quotation marks, without that one pair;
//  - a value holds at most 2047 UTF-16 code units (longer values are cut, never splitting a
//    surrogate pair);
//  - lines whose first non-blank character is ';' are comments; lines without '=' inside a
//    section, and lines before the first section, are ignored.
// Never throws after construction; an instance may be read from several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rostermark::platform {

class IniFile {
 public:
  using Pairs = std::vector<std::pair<std::string, std::string>>;

  // No settings file needs more; a larger one is not read.
  static constexpr std::int64_t kMaxBytes = 1 << 20;

  // Reads the file at path (a missing or unreadable file reads as empty).
  explicit IniFile(const std::string& path);

  // Parses file content already in memory (the bytes as they would stand in a file).
  static IniFile FromBytes(std::string_view bytes);

  // The value of key in section, or default_value when either is absent. A key that is
  // present with an empty value gives the empty text.
  std::string ReadString(std::string_view section, std::string_view key,
                         const std::string& default_value) const;

  // The value as a 32-bit integer: a text of at least three characters that begins with "0x"
  // or "0X" is hexadecimal; otherwise an optional sign, then decimal digits or '$' and
  // hexadecimal digits. Returns default_value when the key is absent or does not convert.
  std::int32_t ReadInteger(std::string_view section, std::string_view key,
                           std::int32_t default_value) const;

  // The key/value pairs of a section in file order (first occurrence of each key only);
  // empty when the section is absent.
  Pairs ReadSection(std::string_view section) const;

  bool SectionExists(std::string_view section) const;

  // The sections' names as the file first spells them, in file order (each once).
  std::vector<std::string> SectionNames() const;

 private:
  struct Section {
    std::string name;
    Pairs entries;
  };
  IniFile() = default;
  void Parse(std::string_view bytes);
  const Section* Find(std::string_view section) const;

  std::vector<Section> sections_;
};

// Converts a text by the integer rules of IniFile::ReadInteger; false when it does not convert
// (empty, stray characters, out of the 32-bit range).
bool ParseIniInteger(std::string_view text, std::int32_t& value);

}  // namespace rostermark::platform
