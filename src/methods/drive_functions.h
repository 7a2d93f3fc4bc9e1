// Drive arguments of DriveInfo: which drive a text names, its free space and its kind.
//
// Drives are letters mapped to folders by section "Drives" of the settings file (read afresh on
// each call; without the section, C is "/"). Safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/env.h"

namespace rostermark {

// The drive character of "C", "C:" or "C:\..." (the character is not tested); nullopt for an
// empty text or any other form.
std::optional<char32_t> ExtractDriveLetter(const std::string& text);

// Bytes free on the named drive for the service's account, as env reads it. Throws Exception "Drive
// letter not specified", "\"%s\" is not a valid drive letter (one character, A-Z only)" or "\"%s\"
// is not a valid drive letter on %s" (the upper-case letter and the computer's name).
std::int64_t DriveFreeSpace(const platform::Env& env, const std::string& drive);

// The drive-type text of a root path ("C:\"): "Fixed Drive", "RAM Disk", ...; "Root Path
// Invalid" for an unmapped letter or a missing folder.
std::string DriveTypeText(const platform::Env& env, const std::string& root_path);

}  // namespace rostermark
