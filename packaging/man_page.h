// The parts of the manual page RostermarkMonitorService(8) that the program's own tables give,
// as troff: the files of a layout (platform/file_locations.h) and the keys of the settings and
// secrets files (config/settings_keys.h), and the page itself from its template. Build tool
// code, run by the build only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_locations.h"

namespace rostermark::packaging {

// One tagged paragraph (.TP) per file of files, saying what it holds.
std::string ManFiles(const platform::FileLocations& files);

// One subsection per section of the settings file, one tagged paragraph per key with its
// meaning and facts (type, least value, default).
std::string ManSettings();

// One tagged paragraph per key of the secrets file.
std::string ManSecrets();

// text as troff running text: backslashes escaped, and no line beginning with '.' or '\''.
std::string TroffText(std::string_view text);

// The page: the template with its lines "@FILES@", "@SETTINGS@" and "@SECRETS@" replaced by the
// parts above, "@VERSION@" and "@DATE@" by the values given. Throws Exception when a switch
// among switches is not in the template (written with troff's "\-" for '-'), so that the page
// cannot leave out what the program's usage offers.
std::string ManPage(const std::string& page_template, const platform::FileLocations& files,
                    const std::string& version, const std::string& date,
                    const std::vector<std::string>& switches);

// The switches that a usage text lists: the tokens of its option lines (two blanks, then the
// switches) that begin with '-' or '/', without brackets and commas.
std::vector<std::string> UsageSwitches(const std::string& usage);

}  // namespace rostermark::packaging
