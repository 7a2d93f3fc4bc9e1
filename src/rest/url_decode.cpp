/*
 * Turns the raw path of a request into text in two steps: the path is cut at its slashes first,
 * and each segment is decoded afterwards, so an escaped slash ("%2F") stays inside its segment.
 * Decoding gathers plain and escaped bytes in one run and turns the run into UTF-16 when a "%u"
 * escape or the end of the segment closes it. Malformed input ends in an Exception, never in a
 * partial result.
 */
#include "rest/url_decode.h"

#include "platform/error.h"
#include "platform/text.h"

namespace rostermark::rest {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hexadecimal digits at s[pos]; -1 when they are not all there.
long ReadHex(std::string_view s, size_t pos, int digits) {
  if (pos + digits > s.size()) return -1;
  long value = 0;
  for (int k = 0; k < digits; ++k) {
    const int h = HexValue(s[pos + k]);
    if (h < 0) return -1;
    // "2F" gives 2, then 2 * 16 + 15 = 47.
    value = value * 16 + h;
  }
  return value;
}

// Appends a run of bytes, read as UTF-8, to the code units.
void FlushBytes(std::string& bytes, std::u16string& units) {
  if (bytes.empty()) return;
  // The whole run is judged at once, so a character split over escapes, such as "%C3%A9", passes.
  // Text that Sanitize would alter is refused rather than repaired.
  if (text::Sanitize(bytes) != bytes) throw Exception("Invalid UTF-8 in request path");
  units += text::ToUtf16(bytes);
  bytes.clear();
}

}  // namespace

// The segments are views into the caller's path, which must outlive them. "/a//b/" gives "a", ""
// and "b".
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> segments;
  segments.reserve(8);  // a REST call's context, protocol, class, method and a few arguments
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return segments;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      if (start < path.size()) segments.push_back(path.substr(start));
      break;
    }
    segments.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return segments;
}

std::string DecodeSegment(std::string_view raw) {
  // Without a '%' there is nothing to decode, so the detour through UTF-16 is skipped; the same
  // two checks still apply.
  if (raw.find('%') == std::string_view::npos) {
    if (raw.find('\0') != std::string_view::npos)
      throw Exception("Invalid character in request path");
    std::string bytes(raw);
    if (text::Sanitize(bytes) != bytes) throw Exception("Invalid UTF-8 in request path");
    return bytes;
  }
  std::u16string units;
  std::string bytes;
  for (size_t i = 0; i < raw.size();) {
    if (raw[i] != '%') {
      bytes += raw[i++];
      continue;
    }
    if (i + 1 < raw.size() && (raw[i + 1] == 'u' || raw[i + 1] == 'U')) {
      const long unit = ReadHex(raw, i + 2, 4);
      if (unit < 0) throw Exception("Invalid escape sequence in request path");
      // The bytes before this escape must be converted first, or the unit would land ahead of
      // them.
      FlushBytes(bytes, units);
      units += static_cast<char16_t>(unit);
      i += 6;
      continue;
    }
    const long byte = ReadHex(raw, i + 1, 2);
    if (byte < 0) throw Exception("Invalid escape sequence in request path");
    bytes += static_cast<char>(byte);
    i += 3;
  }
  FlushBytes(bytes, units);
  // Checked after decoding, so that "%00" and "%u0000" are caught as well as a raw NUL.
  if (units.find(u'\0') != std::u16string::npos)
    throw Exception("Invalid character in request path");
  return text::FromUtf16(units);
}

}  // namespace rostermark::rest
