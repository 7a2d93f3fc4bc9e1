/*
 * Turns the table of keys into the text of the two files. Section writes a header and its entries,
 * passing each meaning through Comment for wrapping and, for the settings file, adding the
 * sentence from KeyFacts. Whether a key has a fallback decides if its line is active or commented
 * out, and the secrets file uses this by changing the fallbacks in its own copy of the section.
 */
#include "config/settings_template.h"

#include <cctype>
#include <sstream>

namespace rostermark {
namespace {

constexpr std::size_t kWidth = 100;

// text as comment lines ("; " and words), none wider than kWidth unless one word is.
std::string Comment(std::string_view text) {
  std::string out;
  std::string line = ";";
  std::istringstream words{std::string(text)};
  for (std::string word; words >> word;) {
    // The 1 added is the blank before the word: 95 characters and a 5-letter word make 101, so the
    // line is ended first. The first test keeps an overlong word from leaving a bare ";" line
    // above it.
    if (line.size() > 1 && line.size() + 1 + word.size() > kWidth) {
      out.append(line).push_back('\n');
      line.resize(1);  // the ';' alone
    }
    line.append(1, ' ').append(word);
  }
  return out.append(line).append(1, '\n');
}

std::string Section(const SettingsSection& section, bool with_facts) {
  std::string out = "\n[";
  out.append(section.name).append("]\n").append(Comment(section.meaning));
  for (const SettingKey& key : section.keys) {
    if (!section.free_keys) out += "\n";
    out += Comment(with_facts && !section.free_keys ? std::string(key.meaning) + " " + KeyFacts(key)
                                                    : std::string(key.meaning));
    if (!key.fallback) out.push_back(';');
    out.append(key.name).append(1, '=').append(key.fallback.value_or("")).append(1, '\n');
  }
  return out;
}

}  // namespace

std::string KeyFacts(const SettingKey& key) {
  std::string facts(key.type);
  if (!facts.empty()) facts[0] = static_cast<char>(std::toupper(facts[0]));
  if (key.minimum) facts += ", at least " + std::to_string(*key.minimum);
  // An absent fallback and an empty one differ, so this test must precede the dereference below.
  if (!key.fallback) return facts + "; no default.";
  if (key.fallback->empty()) return facts + "; default empty.";
  return facts + "; default " + std::string(*key.fallback) + ".";
}

std::string SettingsFileTemplate() {
  std::string out = Comment(
      "Settings of RostermarkMonitorService (man 8 RostermarkMonitorService). The service reads "
      "this file anew at each use, except where a key says otherwise, and never writes it. Every "
      "key it reads stands here; a key commented out has no default.");
  for (const SettingsSection& section : SettingsSections()) out += Section(section, true);
  return out;
}

std::string SecretsFileTemplate() {
  // With no key given a value, the secrets need no facts (none has a default).
  SettingsSection secrets = SecretsSection();
  // An empty fallback, unlike an absent one, keeps Section from putting ';' before the key.
  for (SettingKey& key : secrets.keys) key.fallback = "";
  return Comment("Secrets of RostermarkMonitorService (man 8 RostermarkMonitorService).") +
         Section(secrets, false);
}

}  // namespace rostermark
