// Text conversions: the one place that knows about UTF-16 code units.
//
// Texts inside the program are std::string holding generalised UTF-8: valid UTF-8 in which a
// lone UTF-16 surrogate may appear in its 3-byte form (ED A0 80..ED BF BF). A surrogate pair is
// always held as the 4-byte form of its code point, never as two 3-byte halves, so that equal
// texts have equal bytes. All functions are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace rostermark::text {

// Decodes generalised UTF-8 to UTF-16 code units. A byte that does not start a well-formed
// sequence becomes U+FFFD (one per offending byte), so the call never fails.
std::u16string ToUtf16(std::string_view utf8);

// Encodes UTF-16 code units as generalised UTF-8; a high surrogate followed by a low one is
// joined into one code point, any other surrogate is written in its 3-byte form.
std::string FromUtf16(std::u16string_view units);

// Returns bytes as a well-formed generalised UTF-8 text (malformed bytes become U+FFFD).
std::string Sanitize(std::string_view bytes);

// Returns the text with its UTF-16 code units in reverse order (a surrogate pair comes out with
// its halves swapped, as two lone surrogates).
std::string ReverseCodeUnits(std::string_view utf8);

// ASCII-only case folding and comparison (letters A-Z/a-z; other bytes compare as they are).
std::string ToLowerAscii(std::string_view s);
std::string ToUpperAscii(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix);

// True iff the text holds a control character: C0 (U+0000..U+001F), DEL or C1
// (U+0080..U+009F). No path a caller names may hold one: a line break in a name can forge a
// line in any record that lists names one a line.
bool HoldsControlCharacter(std::string_view utf8);

// The text cut to at most max_bytes bytes (at a character boundary) followed by "...", or the
// text as it is when it fits: how text from a caller is quoted in records, entries and answers.
std::string Shorten(std::string_view utf8, std::size_t max_bytes);

// The bound on a caller's text quoted in records, entries and answers.
inline constexpr std::size_t kQuotedTextBytes = 1024;

// Removes leading and trailing characters <= ' ' (the Windows Trim rule).
std::string_view Trim(std::string_view s);

}  // namespace rostermark::text
