#include "firebird/alias_file.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/error.h"
#include "platform/text.h"
#include "platform/text_file.h"

namespace rostermark {

namespace {

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from)) {
    s.replace(pos, from.size(), to);
  }
}

}  // namespace

std::string GetAliasPath(const std::string& firebird_folder, std::string_view alias) {
  const std::string file = firebird_folder + "aliases.conf";
  errno = 0;
  const auto content = platform::ReadTextFile(file);
  if (!content) {
    throw Exception("Cannot open file \"" + file + "\". " +
                    std::strerror(errno != 0 ? errno : EIO));
  }
  std::vector<std::string> lines;
  for (std::string line : platform::SplitLines(*content)) {
    std::erase(line, '\t');
    line = std::string(text::Trim(line));
    if (line.empty() || line[0] == '#') continue;
    ReplaceAll(line, " =", "=");
    ReplaceAll(line, "= ", "=");
    lines.push_back(std::move(line));
  }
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
