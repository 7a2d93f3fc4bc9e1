/*
 * Walks the settings file once and collects a message for each line that does not fit the table of
 * keys. The last well-formed header sets the state (a table section, an unknown section or a job's
 * section) by which the key lines after it are judged. KeyProblem judges one key and value and
 * knows nothing of the file; the walk puts the path and line number in front of its answer. A
 * problem does not end the walk, so one call reports them all.
 */
#include "config/settings_lint.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "config/settings.h"
#include "config/settings_keys.h"
#include "platform/ini_file.h"
#include "platform/text.h"
#include "platform/text_file.h"

namespace rostermark {

namespace {

const SettingsSection* FindSection(std::string_view name) {
  for (const SettingsSection& section : SettingsSections()) {
    if (text::EqualsIgnoreCase(section.name, name)) return &section;
  }
  return nullptr;
}

// What is wrong with "key=value" in section, or empty.
std::string KeyProblem(const SettingsSection& section, std::string_view key,
                       std::string_view value) {
  // Tested before free_keys, which would let any name pass. The value is not looked at: "C=" is
  // accepted like "C=/".
  if (text::EqualsIgnoreCase(section.name, "Drives")) {
    const bool letter = key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]));
    return letter ? "" : "[Drives] maps single drive letters (C=/); remove or correct the line";
  }
  if (section.free_keys) return "";
  const auto known =
      std::find_if(section.keys.begin(), section.keys.end(),
                   [&](const SettingKey& k) { return text::EqualsIgnoreCase(k.name, key); });
  if (known == section.keys.end()) {
    return "unknown key " + std::string(key) + " in [" + std::string(section.name) +
           "], so its value is never used; correct its spelling or remove it";
  }
  std::int32_t number = 0;
  // An empty value is no error, since it stands for the default; number only takes the result of
  // the parse.
  if (known->number && !value.empty() && !platform::ParseIniInteger(value, number)) {
    return std::string(known->name) + "=" + std::string(value) +
           " is not a whole number, so the default is used; write a number";
  }
  return "";
}

}  // namespace

std::vector<std::string> SettingsFileProblems(const platform::Env& env) {
  const std::string path = GetSettingsFileName(env);
  const auto content = platform::ReadTextFile(path);
  if (!content) return {};
  std::vector<std::string> problems;
  const SettingsSection* section = nullptr;
  bool in_unknown_section = false;
  bool in_job_section = false;
  int number = 0;
  for (const std::string& raw : platform::SplitLines(*content)) {
    // Counted before any continue, so that blank and comment lines are included and the number
    // matches an editor's.
    ++number;
    const std::string_view line = text::Trim(raw);
    const std::string where = path + " line " + std::to_string(number) + ": ";
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const auto close = line.find(']');
      if (close == std::string_view::npos) {
        problems.push_back(where + "'" + std::string(line) +
                           "' is not a section header; write [Name]");
        // The state stays as it was, so keys below a broken header are judged by the section
        // before it.
        continue;
      }
      // In "[Settings]" close is 9, which gives the 8 characters from index 1; text after the ']'
      // is ignored.
      const std::string_view name = text::Trim(line.substr(1, close - 1));
      section = FindSection(name);
      // A scheduled job's section: jobs/job_settings.h reads and checks its keys.
      in_job_section = text::StartsWithIgnoreCase(name, "Job:");
      in_unknown_section = section == nullptr && !in_job_section;
      if (in_unknown_section) {
        problems.push_back(where + "unknown section [" + std::string(name) +
                           "], so its keys are never used; correct its name or remove it");
      }
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) {
      problems.push_back(where + "'" + std::string(line) +
                         "' is neither key=value nor a comment; remove it or start it with ;");
      continue;
    }
    // An unknown section is reported once, at its header; a job's keys by the job check.
    if (in_unknown_section || in_job_section) continue;
    // With both flags ruled out above, null can only mean that no well-formed header has come yet.
    if (section == nullptr) {
      problems.push_back(where + "a key before any [section] is never used; move it into one");
      continue;
    }
    std::string_view value = text::Trim(line.substr(eq + 1));
    // One pair of equal quotes is dropped, so "8080" in quotes parses as a number; the length test
    // keeps a lone quote from pairing with itself.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    const std::string problem = KeyProblem(*section, text::Trim(line.substr(0, eq)), value);
    if (!problem.empty()) problems.push_back(where + problem);
  }
  return problems;
}

}  // namespace rostermark
