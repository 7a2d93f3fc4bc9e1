/*
 * Turns the bytes of an INI file into a list of sections, each with its key/value pairs, and
 * answers lookups from that list. Both ways of making an IniFile go through Parse, which decodes
 * the bytes to one encoding, splits them into lines and drops repeated keys. Lookups scan linearly
 * and compare names without regard to case. Integers are read as text first and then converted by
 * ParseIniInteger.
 */
#include "platform/ini_file.h"

#include <limits>

#include "platform/file_read.h"
#include "platform/text.h"

namespace rostermark::platform {
namespace {

// Counted in UTF-16 code units, not in bytes.
constexpr size_t kMaxValueUnits = 2047;

// The file's bytes as generalised UTF-8, whatever the encoding it was written in.
std::string DecodeContent(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // Starts after the two-byte mark and takes the low byte first; an odd last byte is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return text::FromUtf16(units);
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return text::Sanitize(bytes);
}

// Blanks are trimmed before the quotation marks are taken off, so blanks inside the marks survive.
// Only one matching pair goes: a value that opens with one kind of mark and ends with the other
// keeps both.
std::string CleanValue(std::string_view raw) {
  std::string_view value = text::Trim(raw);
  // At least two characters are required, since a lone quotation mark would otherwise count as
  // both ends of a pair.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  // Cheap test first: a text of at most 2047 bytes has at most 2047 code units.
  if (value.size() <= kMaxValueUnits) return std::string(value);
  std::u16string units = text::ToUtf16(value);
  if (units.size() <= kMaxValueUnits) return std::string(value);
  size_t keep = kMaxValueUnits;
  // Looks at the last unit kept and the first one cut. If they are the two halves of a pair, 2046
  // units are kept instead of 2047.
  if (units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF && units[keep] >= 0xDC00 &&
      units[keep] <= 0xDFFF) {
    --keep;  // do not leave the first half of a pair behind
  }
  units.resize(keep);
  return text::FromUtf16(units);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

IniFile::IniFile(const std::string& path) {
  // Unreadable, not a file or too large: as if missing.
  if (const auto bytes = ReadRegularFileBytes(path, kMaxBytes)) Parse(*bytes);
}

IniFile IniFile::FromBytes(std::string_view bytes) {
  IniFile file;
  file.Parse(bytes);
  return file;
}

void IniFile::Parse(std::string_view bytes) {
  const std::string content = DecodeContent(bytes);
  // Points into sections_, whose growth may move the elements; it stays valid because it is set
  // anew whenever a section is added.
  Section* current = nullptr;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = content.size();
    const std::string_view line = text::Trim(std::string_view(content).substr(pos, end - pos));
    // Steps over one line-end character only. The LF of a CRLF then yields an empty line, which is
    // skipped.
    pos = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // In "[ab]" the bracket closes at index 3, so the name is the 2 characters from index 1.
      // Without a closing bracket the rest of the line is the name.
      const std::string_view name =
          text::Trim(line.substr(1, close == line.npos ? line.npos : close - 1));
      current = nullptr;
      // A repeated header finds the existing section, so names stay unique in sections_ and later
      // lines add to the earlier entry.
      for (auto& s : sections_) {
        if (text::EqualsIgnoreCase(s.name, name)) current = &s;
      }
      if (current == nullptr) current = &sections_.emplace_back(Section{std::string(name), {}});
      continue;
    }
    const size_t equals = line.find('=');
    if (current == nullptr || equals == line.npos) continue;
    const std::string_view key = text::Trim(line.substr(0, equals));
    if (key.empty()) continue;
    bool seen = false;
    for (const auto& entry : current->entries) {
      if (text::EqualsIgnoreCase(entry.first, key)) {
        seen = true;
        break;
      }
    }
    // Later duplicates are dropped here, so lookups and ReadSection see just the first value of a
    // key.
    if (!seen) current->entries.emplace_back(std::string(key), CleanValue(line.substr(equals + 1)));
  }
}

const IniFile::Section* IniFile::Find(std::string_view section) const {
  for (const auto& s : sections_) {
    if (text::EqualsIgnoreCase(s.name, section)) return &s;
  }
  return nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                const std::string& default_value) const {
  if (const Section* s = Find(section)) {
    for (const auto& entry : s->entries) {
      if (text::EqualsIgnoreCase(entry.first, key)) return entry.second;
    }
  }
  return default_value;
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t default_value) const {
  std::int32_t value;
  // An absent key reads as the empty text, which does not convert, so absent and malformed values
  // both end in default_value. The uninitialised value is read only after a successful conversion.
  return ParseIniInteger(ReadString(section, key, ""), value) ? value : default_value;
}

IniFile::Pairs IniFile::ReadSection(std::string_view section) const {
  const Section* s = Find(section);
  return s != nullptr ? s->entries : Pairs{};
}

bool IniFile::SectionExists(std::string_view section) const { return Find(section) != nullptr; }

std::vector<std::string> IniFile::SectionNames() const {
  std::vector<std::string> names;
  for (const auto& s : sections_) names.push_back(s.name);
  return names;
}

// Writes value only on success. "0x1F" is rewritten to "$1F" and shares the '$' path, giving 31.
// The rewrite looks at the very start, so a sign goes with '$' but not with "0x": "-$10" gives
// -16, while "-0x10" fails at the 'x'.
bool ParseIniInteger(std::string_view text, std::int32_t& value) {
  std::string hex_form;
  if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // Appended rather than prefixed: GCC 12 at -O3 flags "$" + string with a false -Wrestrict.
    hex_form += '$';
    hex_form.append(text.substr(2));
    // The view now refers to hex_form, which is declared outside this block so that it lives until
    // the digits are read.
    text = hex_form;
  }
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const bool hex = !text.empty() && text[0] == '$';
  if (hex) text.remove_prefix(1);
  if (text.empty()) return false;
  // Hexadecimal values take all 32 bits ($FFFFFFFF is -1); decimal ones the signed range.
  const std::uint64_t limit =
      hex ? 0xFFFFFFFFull
          : static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) +
                (negative ? 1 : 0);
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    const int digit = hex ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    // Tested after each digit, so magnitude is at most 0xFFFFFFFF before the next step and the
    // 64-bit multiplication cannot overflow.
    if (magnitude > limit) return false;
  }
  std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  // Negated as unsigned, where wrapping is defined: for "-2147483648" the bits 0x80000000 stay the
  // same and convert to the lowest 32-bit integer.
  if (negative) bits = 0u - bits;
  value = static_cast<std::int32_t>(bits);
  return true;
}

}  // namespace rostermark::platform
