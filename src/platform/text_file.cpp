/*
 * Reads a file's bytes, decodes them by their byte order mark and splits the text into lines.
 */
#include "platform/text_file.h"

#include "platform/file_read.h"
#include "platform/text.h"

namespace rostermark::platform {

std::optional<std::string> ReadTextFile(const std::string& path) {
  const std::optional<std::string> bytes = ReadFileBytes(path);
  if (!bytes) return std::nullopt;
  return DecodeText(*bytes);
}

std::string DecodeText(std::string_view bytes) {
  auto starts = [&bytes](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
  if (starts("\xEF\xBB\xBF")) return text::Sanitize(bytes.substr(3));
  const bool little = starts("\xFF\xFE");
  if (little || starts("\xFE\xFF")) {
    std::u16string units;
    // Starts after the two-byte mark; an odd last byte is dropped. In little-endian order 41 00
    // gives 0x0041.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto a = static_cast<unsigned char>(bytes[i]);
      const auto b = static_cast<unsigned char>(bytes[i + 1]);
      units.push_back(static_cast<char16_t>(little ? (b << 8 | a) : (a << 8 | b)));
    }
    return text::FromUtf16(units);
  }
  return text::Sanitize(bytes);
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // CR LF counts as one break, so "a\r\n\nb" gives "a", "" and "b".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Only text after the last break makes a further line, so an empty text has no lines.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

}  // namespace rostermark::platform
