// The settings file read as an administrator's text, line by line, for --check-config: what the
// service would silently ignore or replace by a default. Reads the file afresh; any thread.
//
// Known are the sections and keys of config/settings_keys.h (letter case ignored, as the service
// reads them): [Settings], [Locale], [Drives] (one letter = a folder), [Services] (any service
// name), [Monitoring], and the scheduled jobs' [Job:<name>], whose keys the job check
// (jobs/job_settings.h) judges. Blank lines and comment lines (';' or '#') are fine.
#pragma once

#include <string>
#include <vector>

#include "platform/env.h"

namespace rostermark {

// One line per problem, each naming the file, the line number and what to do:
//  - a line that is neither "[section]", "key=value", a comment nor blank (junk);
//  - a section the service does not read, or a key it does not read in its section (a misspelt
//    key such as "LocalNumbr=", whose value would never be used);
//  - a value that does not parse where a number is wanted ("BackupMaxAgeHours=abc"), or a
//    [Drives] entry that is not one letter.
// Empty when the file is missing (the defaults hold) or every line is sound.
std::vector<std::string> SettingsFileProblems(const platform::Env& env);

}  // namespace rostermark
