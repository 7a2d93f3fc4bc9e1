/*
 * Renders the settings tables, a file layout and a page template into one troff page. The file,
 * settings and secrets parts are all built from Paragraph, which escapes its text but takes the
 * tag as finished troff, so whoever builds a tag escapes it first. ManPage checks the template
 * against the switches before it inserts the parts.
 */
#include "man_page.h"

#include <sstream>

#include "config/settings_keys.h"
#include "config/settings_template.h"
#include "platform/error.h"

namespace rostermark::packaging {
namespace {

std::string Paragraph(std::string_view tag, std::string_view text) {
  return ".TP\n" + std::string(tag) + "\n" + TroffText(text) + "\n";
}

std::string Italic(std::string_view path) { return ".I " + TroffText(path); }

std::string Keys(const SettingsSection& section, bool with_facts) {
  std::string out;
  for (const SettingKey& key : section.keys) {
    std::string tag = std::string(key.name);
    // A free-key entry is shown as a whole line: name A with fallback B gives the tag A=B, and
    // without a fallback A=. Its facts are left out even when asked for.
    if (section.free_keys) tag.append(1, '=').append(key.fallback.value_or(""));
    std::string text(key.meaning);
    if (with_facts && !section.free_keys) text.append(1, ' ').append(KeyFacts(key));
    out += Paragraph("\\fB" + TroffText(tag) + "\\fR", text);
  }
  return out;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains the placeholder is
  // not expanded again. from must not be empty: it would match at every position and the loop
  // would not end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string TroffText(std::string_view text) {
  std::string out;
  bool line_start = true;
  for (const char c : text) {
    // "\&" prints nothing but keeps troff from taking the line for a request. The start of text
    // counts as a line start too: ".a-b" becomes "\&.a\-b".
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    line_start = c == '\n';
  }
  return out;
}

std::string ManFiles(const platform::FileLocations& files) {
  return Paragraph(Italic(files.program), "The program.") +
         Paragraph(Italic(files.settings),
                   "The settings (see SETTINGS): a configuration file of the package that lists "
                   "every key with its meaning, readable by root only. An upgrade that changes "
                   "it shows the administrator both versions.") +
         Paragraph(Italic(files.secrets),
                   "The secrets (see SECRETS), readable by root only: made at the first "
                   "installation with two fresh random salts and never overwritten.") +
         Paragraph(Italic(files.journal),
                   "The operation journal: one JSON line per finished maintenance call, synced "
                   "before the call answers; rotated to .journal.1 at JournalRotateKB.") +
         Paragraph(Italic(files.backup_runs + "/"),
                   "Records and locks of the backups in progress, by which the next start "
                   "removes what a backup killed halfway left behind.") +
         Paragraph(Italic(files.site + "/"),
                   "The pages and their assets (templates/, js/, css/, images/) and the secrets "
                   "file's example.") +
         Paragraph(Italic(files.sibling + "RostermarkUtils_.ini"),
                   "The sibling utility's settings, read for its stored administrator password.");
}

std::string ManSettings() {
  std::string out;
  for (const SettingsSection& section : SettingsSections()) {
    out += ".SS [" + std::string(section.name) + "]\n" + TroffText(section.meaning) + "\n" +
           Keys(section, true);
  }
  return out;
}

std::string ManSecrets() {
  return TroffText(SecretsSection().meaning) + "\n" + Keys(SecretsSection(), false);
}

std::string ManPage(const std::string& page_template, const platform::FileLocations& files,
                    const std::string& version, const std::string& date,
                    const std::vector<std::string>& switches) {
  // The template is searched before the parts go in, so a switch named only in a settings text
  // does not count. "--x" is looked for as "\-\-x".
  for (const std::string& name : switches) {
    std::string written;
    for (const char c : name) written += c == '-' ? std::string("\\-") : std::string(1, c);
    if (page_template.find(written) == std::string::npos) {
      throw Exception("the manual page's template leaves out the switch " + name);
    }
  }
  std::string page = page_template;
  // The newline belongs to the placeholder because each part ends with its own; a blank line left
  // behind would print as extra space.
  ReplaceAll(page, "@FILES@\n", ManFiles(files));
  ReplaceAll(page, "@SETTINGS@\n", ManSettings());
  ReplaceAll(page, "@SECRETS@\n", ManSecrets());
  ReplaceAll(page, "@VERSION@", version);
  ReplaceAll(page, "@DATE@", date);
  return page;
}

std::vector<std::string> UsageSwitches(const std::string& usage) {
  std::vector<std::string> switches;
  std::istringstream lines(usage);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ') continue;
    // The switches end at the next double blank, so dashes in the description are not read.
    // Without one, npos - 2 is still large enough to take the rest of the line. "  [-a, --b]
    // Text" yields -a and --b.
    std::istringstream tokens(line.substr(2, line.find("  ", 2) - 2));
    for (std::string token; tokens >> token;) {
      std::erase_if(token, [](char c) { return c == '[' || c == ']' || c == ','; });
      if (!token.empty() && (token[0] == '-' || token[0] == '/')) switches.push_back(token);
    }
  }
  return switches;
}

}  // namespace rostermark::packaging
