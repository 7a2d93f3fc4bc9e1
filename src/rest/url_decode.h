// Splitting and decoding of REST paths. Pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rostermark::rest {

// Splits an undecoded path at every '/'. A leading '/' gives no segment; an empty segment
// between two '/' is kept; a final '/' adds no segment.
std::vector<std::string_view> SplitPath(std::string_view path);

// Percent-decodes one segment: "%XX" gives one byte, "%uXXXX" one UTF-16 code unit; the bytes
// are read as UTF-8; '+' stays '+'. Throws Exception for a '%' that starts no valid escape,
// for bytes that are not UTF-8, and for a NUL character (which no caller's text can hold).
std::string DecodeSegment(std::string_view raw);

}  // namespace rostermark::rest
