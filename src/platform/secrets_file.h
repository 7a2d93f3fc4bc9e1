// The secrets file: secret values kept beside the settings, readable by its owner only.
//
// Path: env.Files().secrets (platform/env.h, platform/file_locations.h); INI format, section
// "Secrets". The file is refused, with an Exception naming it, when it is missing, not a regular
// file (a FIFO is not waited on), larger than kMaxSecretsBytes, or can be read or written by
// group or others: a secret that others can read is no
// secret, and one that others can write is not ours. Safe on any thread.
#pragma once

#include <string>

#include "platform/env.h"
#include "platform/ini_file.h"

namespace rostermark::platform {

inline constexpr char kSecretsSection[] = "Secrets";
// No secrets file needs more; a larger one is refused.
inline constexpr long kMaxSecretsBytes = 64 * 1024;

// env.Files().secrets (platform/file_locations.h).
std::string SecretsFileName(const Env& env);

// Reads the whole file at path after checking, on the opened file itself, that it is a regular
// file that neither group nor others may read or write. Throws Exception otherwise, or when it
// is missing or unreadable.
std::string ReadPrivateFile(const std::string& path);

// The secrets file, read through ReadPrivateFile.
IniFile OpenSecretsFile(const Env& env);

}  // namespace rostermark::platform
