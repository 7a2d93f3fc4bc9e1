// The settings file that the package ships (and a copy installed by hand starts from) and the
// secrets file's example, written from the table of keys (config/settings_keys.h), so that every
// key the service reads stands in them with its meaning.
//
// Settings: a head comment, then each section with its meaning as comment lines, and each key
// under comment lines with its meaning and KeyFacts; a key with a default is set to it, one
// without is commented out (";LocalNumber="). Secrets: each key empty, under its meaning.
// Comment lines are at most 100 characters wide. Pure; any thread.
#pragma once

#include <string>

#include "config/settings_keys.h"

namespace rostermark {

std::string SettingsFileTemplate();
std::string SecretsFileTemplate();

// A key's type, least value and default as one sentence: "Integer, at least 1; default 86400.",
// "Text; no default.", "List; default empty.".
std::string KeyFacts(const SettingKey& key);

}  // namespace rostermark
