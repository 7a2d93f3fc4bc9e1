/*
 * Parses the registry file afresh for each key that is opened. Lines are trimmed and joined first,
 * the header is checked, and one pass then collects the values of the sections that match
 * key_path, with in_key telling whether the current line lies in one. A wrong header throws, while
 * a line that does not read as a value is skipped.
 */
#include "platform/registry_file.h"

#include "platform/error.h"
#include "platform/text.h"
#include "platform/text_file.h"

namespace rostermark::platform {

namespace {

constexpr std::string_view kLocalMachine = "HKEY_LOCAL_MACHINE\\";

// Reads a quoted text starting at line[pos] == '"'; returns the text and moves pos past the
// closing quote. Nothing when the quote is not closed.
std::optional<std::string> ReadQuoted(std::string_view line, std::size_t& pos) {
  std::string out;
  for (++pos; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (c == '"') {
      ++pos;
      return out;
    }
    if (c == '\\' && pos + 1 < line.size()) ++pos;  // \\ and \" stand for the next character
    out += line[pos];
  }
  return std::nullopt;
}

// Joins lines continued with a trailing backslash (the hexadecimal value form).
std::vector<std::string> LogicalLines(const std::string& text) {
  std::vector<std::string> lines;
  bool continued = false;
  for (const auto& raw : SplitLines(text)) {
    const std::string line(text::Trim(raw));
    if (continued) {
      lines.back() += line;
    } else {
      lines.push_back(line);
    }
    continued = !line.empty() && line.back() == '\\' && line.find("=\"") == std::string::npos;
    if (continued) lines.back().pop_back();
  }
  return lines;
}

}  // namespace

std::string RegistryFileName(const HostVariables& variables) {
  return !variables.registry.empty() ? variables.registry : "/etc/rostermark/registry.reg";
}

std::optional<RegistryKey> RegistryKey::OpenLocalMachine(const HostVariables& variables,
                                                         std::string_view key_path) {
  const std::string file = RegistryFileName(variables);
  const auto content = ReadTextFile(file);
  if (!content) return std::nullopt;
  const std::vector<std::string> lines = LogicalLines(*content);
  std::size_t i = 0;
  while (i < lines.size() && lines[i].empty()) ++i;
  // A file with nothing but blank lines is refused like one with a wrong header.
  if (i == lines.size() ||
      (lines[i] != "Windows Registry Editor Version 5.00" && lines[i] != "REGEDIT4")) {
    throw Exception("The registry file " + file + " is not a registry export");
  }

  std::optional<RegistryKey> key;
  bool in_key = false;
  for (++i; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      const std::string_view name = std::string_view(line).substr(1, line.size() - 2);
      // The prefix test must come first: substr throws when its start lies beyond the end of name.
      in_key = text::StartsWithIgnoreCase(name, kLocalMachine) &&
               text::EqualsIgnoreCase(name.substr(kLocalMachine.size()), key_path);
      // The key exists as soon as its section does, even without values. Further sections of the
      // same name add to it, and ReadString then finds the earliest entry of a name.
      if (in_key && !key) key.emplace();
      continue;
    }
    if (!in_key) continue;
    std::size_t pos = 0;
    std::string name;
    // The default value keeps an empty name, so ReadString("") finds it.
    if (line[0] == '@') {
      pos = 1;
    } else if (line[0] == '"') {
      auto quoted = ReadQuoted(line, pos);
      if (!quoted) continue;
      name = *quoted;
    } else {
      continue;
    }
    if (pos >= line.size() || line[pos] != '=') continue;
    ++pos;
    if (pos < line.size() && line[pos] == '-') continue;  // a deleted value
    std::optional<std::string> value;
    // The value stays empty for the type:data forms and for a text whose quote is not closed; the
    // entry is stored all the same, so that ReadString throws for it instead of returning "".
    if (pos < line.size() && line[pos] == '"') value = ReadQuoted(line, pos);
    key->values_.emplace_back(std::move(name), std::move(value));
  }
  // Still nothing when no section matched.
  return key;
}

}  // namespace rostermark::platform
