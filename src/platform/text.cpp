/*
 * Converts between generalised UTF-8 and UTF-16 and offers small byte-level helpers on top.
 * ToUtf16 takes sequences from DecodeOne and splits large code points into surrogate pairs;
 * FromUtf16 joins pairs again and encodes through AppendCodePoint. Sanitize and ReverseCodeUnits
 * are round trips through these two, so both return well-formed text whatever bytes come in. The
 * remaining functions work on the bytes directly, without decoding.
 */
#include "platform/text.h"

#include <algorithm>

namespace rostermark::text {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Decodes one sequence at s[i]; returns the code point (a surrogate is allowed in its 3-byte
// form) and advances i, or returns -1 and advances i by one byte for a malformed sequence.
long DecodeOne(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len;
  long cp;
  long min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return -1;
  }
  // Checked before any continuation byte is read. As a failure consumes one byte only, a text
  // ending in E2 82 yields two errors, one for each byte.
  if (i + len > s.size()) {
    ++i;
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms and values past the Unicode range: E0 80 80 decodes to 0, below the
  // minimum of 0x800 for three bytes.
  if (cp < min || cp > 0x10FFFF) {
    ++i;
    return -1;
  }
  i += len;
  return cp;
}

void AppendCodePoint(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::u16string ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input, since no sequence yields more units than it has bytes.
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const long cp = DecodeOne(utf8, i);
    if (cp < 0) {
      out += kReplacement;
    } else if (cp >= 0x10000) {
      // U+1F600 leaves v = 0xF600: the upper ten bits give D83D, the lower ten DE00.
      const long v = cp - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string FromUtf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (IsHigh(u) && i + 1 < units.size() && IsLow(units[i + 1])) {
      const unsigned long cp = 0x10000 + ((static_cast<unsigned long>(u) - 0xD800) << 10) +
                               (static_cast<unsigned long>(units[i + 1]) - 0xDC00);
      AppendCodePoint(out, cp);
      ++i;
    } else {
      AppendCodePoint(out, u);
    }
  }
  return out;
}

std::string Sanitize(std::string_view bytes) {
  // Fast path: plain ASCII needs no work.
  if (std::all_of(bytes.begin(), bytes.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(bytes);
  }
  // Besides replacing malformed bytes, the round trip joins a pair held as two 3-byte halves: ED
  // A0 BD ED B8 80 becomes F0 9F 98 80.
  return FromUtf16(ToUtf16(bytes));
}

std::string ReverseCodeUnits(std::string_view utf8) {
  std::u16string units = ToUtf16(utf8);
  std::reverse(units.begin(), units.end());
  // Reversing the units D83D DE00 gives DE00 D83D, which FromUtf16 does not join, so each half is
  // written in three bytes.
  return FromUtf16(units);
}

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ToUpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

std::string Shorten(std::string_view utf8, std::size_t max_bytes) {
  if (utf8.size() <= max_bytes) return std::string(utf8);
  // The text is longer than max_bytes, so utf8[cut] exists. Backing up over continuation bytes
  // drops a split character whole: "aé" (3 bytes) cut to 2 gives "a...". The dots come on top of
  // max_bytes.
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
  return std::string(utf8.substr(0, cut)) + "...";
}

bool HoldsControlCharacter(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size(); ++i) {
    // Bytes of multi-byte sequences are all 0x80 or above, so the first test cannot match inside
    // one. C2 85 is reported, C2 A0 is not.
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // C1 controls are encoded C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(utf8[i + 1]) >= 0x80) {
      return true;
    }
  }
  return false;
}

std::string_view Trim(std::string_view s) {
  // The casts below matter where char is signed: bytes from 0x80 up would be negative and be
  // trimmed as blanks. The result is a view into the caller's text.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

}  // namespace rostermark::text
