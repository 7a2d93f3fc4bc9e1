#include "firebird/alias_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/error.h"
#include "platform/text.h"
#include "platform/text_file.h"

namespace rostermark {

namespace {

// The line with the blanks next to '=' removed, repeatedly (" =" then "= "). Built by appending
// rather than by replacing in place, which GCC 12 at -O3 flags with a false -Wrestrict.
std::string WithoutBlanksAroundEquals(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    if (c == '=') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
    }
    if (c == ' ' && !out.empty() && out.back() == '=') continue;
    out += c;
  }
  return out;
}

// The cleaned lines of the alias file: tabs removed, trimmed, comments and blank lines dropped,
// blanks next to '=' removed.
std::vector<std::string> CleanedLines(const std::string& file) {
  errno = 0;
  const auto content = platform::ReadTextFile(file);
  if (!content) {
    throw Exception("Cannot open file \"" + file + "\". " +
                    std::strerror(errno != 0 ? errno : EIO));
  }
  std::vector<std::string> lines;
  for (std::string line : platform::SplitLines(*content)) {
    std::erase(line, '\t');
    const std::string_view trimmed = text::Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    lines.push_back(WithoutBlanksAroundEquals(trimmed));
  }
  return lines;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ReadAliases(const std::string& firebird_folder) {
  std::vector<std::pair<std::string, std::string>> aliases;
  for (const auto& line : CleanedLines(firebird_folder + "aliases.conf")) {
    const auto eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string name = line.substr(0, eq);
    std::string value(text::Trim(std::string_view(line).substr(eq + 1)));
    const bool seen = std::any_of(aliases.begin(), aliases.end(), [&](const auto& entry) {
      return text::EqualsIgnoreCase(entry.first, name);
    });
    if (!seen && !value.empty()) aliases.emplace_back(std::move(name), std::move(value));
  }
  return aliases;
}

std::string GetAliasPath(const std::string& firebird_folder, std::string_view alias) {
  const std::string file = firebird_folder + "aliases.conf";
  const std::vector<std::string> lines = CleanedLines(file);
  std::string value;
  for (const auto& line : lines) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (text::EqualsIgnoreCase(std::string_view(line).substr(0, eq), alias)) {
      value = std::string(text::Trim(std::string_view(line).substr(eq + 1)));
      break;
    }
  }
  if (value.empty()) {
    throw Exception("Unable to find alias " + std::string(alias) + " in " + file);
  }
  return value;
}

}  // namespace rostermark
