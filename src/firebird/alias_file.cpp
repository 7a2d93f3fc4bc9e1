/*
 * Reads the alias files into one list of cleaned lines and answers lookups from it. CleanedLines
 * handles one file, ReadAliasFiles joins both in reading order, and GetAliasPath and ReadAliases
 * split the lines at the first '=' and pass the values through ExpandMacros. The overloads that
 * take a folder build an installation with TreeAt and forward to the others. No state is kept
 * between calls.
 */
#include "firebird/alias_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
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
    // Skipped blanks are not appended, so '=' stays the last character and a whole run after it
    // goes: "a  =  b" becomes "a=b".
    if (c == ' ' && !out.empty() && out.back() == '=') continue;
    out += c;
  }
  return out;
}

// The cleaned lines of one alias file: tabs removed, trimmed, comments, blank lines and the
// lines of "{ ... }" blocks dropped, blanks next to '=' removed. nullopt when it cannot be read.
std::optional<std::vector<std::string>> CleanedLines(const std::string& file) {
  const auto content = platform::ReadTextFile(file);
  if (!content) return std::nullopt;
  std::vector<std::string> lines;
  bool in_block = false;
  for (std::string line : platform::SplitLines(*content)) {
    // Must come before Trim, whose result is a view into line; changing line later would spoil the
    // view.
    std::erase(line, '\t');
    const std::string_view trimmed = text::Trim(line);
    // Comments are dropped before the block test, so a '}' inside a comment line does not end a
    // block.
    if (trimmed.empty() || trimmed[0] == '#') continue;
    if (in_block || trimmed[0] == '{') {
      // The block ends at the first line with a '}', which may be the opening line itself: "{ x =
      // 1 }" leaves in_block false. The rest of that line is dropped too.
      in_block = trimmed.find('}') == std::string_view::npos;
      continue;
    }
    std::string cleaned = WithoutBlanksAroundEquals(trimmed);
    // "alias = path {" opens the alias's block on its own line.
    if (cleaned.back() == '{') {
      cleaned = std::string(text::Trim(std::string_view(cleaned).substr(0, cleaned.size() - 1)));
      in_block = true;
    }
    lines.push_back(std::move(cleaned));
  }
  return lines;
}

// Lines of databases.conf stand before those of aliases.conf, so a search that stops at the first
// match prefers the former.
struct AliasLines {
  std::string first_file;  // the first file read, for messages
  std::vector<std::string> lines;
};

AliasLines ReadAliasFiles(const std::string& config_folder) {
  AliasLines all;
  int open_error = 0;
  for (const char* name : {"databases.conf", "aliases.conf"}) {
    const std::string file = config_folder + name;
    // Cleared so that a value left by an earlier call is not taken for the reason; if it is still
    // 0 after a failure, EIO is reported.
    errno = 0;
    auto lines = CleanedLines(file);
    if (!lines) {
      // A missing file does not hide a more telling error: if databases.conf fails with EACCES and
      // aliases.conf with ENOENT, EACCES is kept.
      if (errno != ENOENT || open_error == 0) open_error = errno != 0 ? errno : EIO;
      continue;
    }
    if (all.first_file.empty()) all.first_file = file;
    all.lines.insert(all.lines.end(), lines->begin(), lines->end());
  }
  // Empty only when neither file could be read; a readable file without any aliases still sets it.
  if (all.first_file.empty()) {
    throw Exception("Cannot open file \"" + config_folder + "aliases.conf\". " +
                    std::strerror(open_error));
  }
  return all;
}

// The folder must end with '/', because file names are appended to it directly. No macros are set
// here.
FirebirdInstallation TreeAt(const std::string& folder) {
  FirebirdInstallation fb;
  fb.layout = "tree";
  fb.root = fb.config = folder;
  fb.bin = folder + "bin/";
  return fb;
}

}  // namespace

std::string ExpandMacros(const FirebirdInstallation& installation, std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = text.find("$(", pos);
    const std::size_t end = start == std::string_view::npos ? start : text.find(')', start);
    // Covers both no further "$(" and one without a closing ')'; the rest is then appended
    // unchanged after the loop.
    if (end == std::string_view::npos) break;
    out.append(text.substr(pos, start - pos));
    const std::string_view name = text.substr(start + 2, end - start - 2);
    const auto known =
        std::find_if(installation.macros.begin(), installation.macros.end(),
                     [&](const auto& macro) { return text::EqualsIgnoreCase(macro.first, name); });
    // Tested before the macro list, so "$(this)" means the configuration folder even if the list
    // has an entry of that name.
    if (text::EqualsIgnoreCase(name, "this")) {
      std::string folder = installation.config;
      // The size test keeps the root folder "/" from becoming empty.
      if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      out += folder;
    } else if (known != installation.macros.end()) {
      out += known->second;
    } else {
      out.append(text.substr(start, end + 1 - start));
    }
    // Continues behind the ')' in the source text, so a "$(...)" within an inserted value is not
    // expanded again.
    pos = end + 1;
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

std::vector<std::pair<std::string, std::string>> ReadAliases(
    const FirebirdInstallation& installation) {
  std::vector<std::pair<std::string, std::string>> aliases;
  for (const auto& line : ReadAliasFiles(installation.config).lines) {
    const auto eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string name = line.substr(0, eq);
    std::string value(text::Trim(std::string_view(line).substr(eq + 1)));
    const bool seen = std::any_of(aliases.begin(), aliases.end(), [&](const auto& entry) {
      return text::EqualsIgnoreCase(entry.first, name);
    });
    if (!seen && !value.empty()) {
      aliases.emplace_back(std::move(name), ExpandMacros(installation, value));
    }
  }
  return aliases;
}

std::vector<std::pair<std::string, std::string>> ReadAliases(const std::string& firebird_folder) {
  return ReadAliases(TreeAt(firebird_folder));
}

std::string GetAliasPath(const FirebirdInstallation& installation, std::string_view alias) {
  const AliasLines files = ReadAliasFiles(installation.config);
  std::string value;
  for (const auto& line : files.lines) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (text::EqualsIgnoreCase(std::string_view(line).substr(0, eq), alias)) {
      value = std::string(text::Trim(std::string_view(line).substr(eq + 1)));
      break;
    }
  }
  // Empty both when no line matched and when the first match has no value, since the loop stops at
  // that match.
  if (value.empty()) {
    throw Exception("Unable to find alias " + text::Shorten(alias, text::kQuotedTextBytes) +
                    " in " + files.first_file);
  }
  return ExpandMacros(installation, value);
}

std::string WithoutAliasFilePaths(const platform::Env& env, std::string message) {
  FirebirdInstallation installation;
  try {
    installation = FindFirebirdInstallation(env);
  } catch (const Exception&) {
    // The message must still reach the caller when the lookup of the installation fails, so it is
    // returned unchanged.
    return message;
  }
  // An empty folder would make path the bare file name; the erase below would then remove nothing
  // and the search would find the same place forever.
  if (installation.config.empty()) return message;
  for (const char* name : {"databases.conf", "aliases.conf"}) {
    const std::string path = installation.config + name;
    for (auto at = message.find(path); at != std::string::npos; at = message.find(path, at)) {
      // Only the folder part goes. The file name now starts at the same index, and the search
      // resumes there for further occurrences.
      message.erase(at, installation.config.size());
    }
  }
  return message;
}

std::string GetAliasPath(const std::string& firebird_folder, std::string_view alias) {
  return GetAliasPath(TreeAt(firebird_folder), alias);
}

}  // namespace rostermark
