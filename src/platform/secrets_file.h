// The secrets file: secret values kept beside the settings, readable by its owner only.
//
// Path: env.Files().secrets (platform/env.h, platform/file_locations.h); INI format, section
// "Secrets". The file is refused, with an Exception naming it, when it is missing, not a regular
// file (a FIFO is not waited on), larger than kMaxSecretsBytes, or can be read or written by
// others: a secret that others can read is no secret, and one that others can write is not ours.
// "Others" are on Linux the file's group and everyone else (its mode bits); on Windows every
// account but the file's owner, SYSTEM and the Administrators (the entries of its access list,
// where the system's own services and its administrators are always trusted).
// Safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/ini_file.h"

namespace rostermark::platform {

inline constexpr char kSecretsSection[] = "Secrets";
// No secrets file needs more; a larger one is refused.
inline constexpr long kMaxSecretsBytes = 64 * 1024;

// env.Files().secrets (platform/file_locations.h).
std::string SecretsFileName(const Env& env);

// Reads the whole file at path after checking, on the opened file itself, that it is a regular
// file that others may neither read nor write (as above). Throws Exception otherwise, or when it
// is missing or unreadable.
std::string ReadPrivateFile(const std::string& path);

// Creates or replaces the file at path with content, for its owner only: mode 0600 on Linux (a
// link in its place is refused); on Windows an access list of its own, not inherited, that
// grants the owner, SYSTEM and the Administrators and no one else. The access is restricted
// before the content is written. ReadPrivateFile accepts the result. Throws Exception "Cannot
// write the private file <path>: <reason>".
void WritePrivateFile(const std::string& path, std::string_view content);

// True when nothing at all lies at path, not even a link that leads nowhere (a missing folder on
// the way included); false when something does, or when that cannot be told.
bool NothingAt(const std::string& path);

// True when the file at path exists and others (as above) have any access to it: on Linux any
// permission bit of group or others, on Windows an entry of its access list that lets another
// account read or write it. False when there is no such file or it cannot be examined.
bool OpenToOthers(const std::string& path);

// The secrets file, read through ReadPrivateFile.
IniFile OpenSecretsFile(const Env& env);

}  // namespace rostermark::platform
