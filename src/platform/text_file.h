// Text files as Windows programs write them, read into UTF-8 lines.
//
// A byte order mark selects the encoding (UTF-8, UTF-16LE, UTF-16BE); without one the bytes are
// read as the ANSI code page, which is UTF-8 here (malformed bytes become U+FFFD). Lines end in
// CR LF, LF or CR. Pure functions apart from the file read; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rostermark::platform {

// The file's text, or nothing when it cannot be opened or read.
std::optional<std::string> ReadTextFile(const std::string& path);

// The text of file bytes, decoded by the rules above.
std::string DecodeText(std::string_view bytes);

// The lines of a text; a final line break does not start another line.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace rostermark::platform
