// The secrets file: secret values kept beside the program, readable by its owner only.
//
// Path: the program's path with its extension replaced by ".secrets"; INI format, section
// "Secrets". The file is refused, with an Exception naming it, when it is missing, not a regular
// file, or can be read or written by group or others: a secret that others can read is no
// secret, and one that others can write is not ours. Safe on any thread once the program path
// is set.
#pragma once

#include <string>

#include "platform/ini_file.h"

namespace rostermark::platform {

inline constexpr char kSecretsSection[] = "Secrets";

// ChangeFileExt(ProgramPath(), ".secrets").
std::string SecretsFileName();

// Reads the whole file at path after checking, on the opened file itself, that it is a regular
// file that neither group nor others may read or write. Throws Exception otherwise, or when it
// is missing or unreadable.
std::string ReadPrivateFile(const std::string& path);

// The secrets file, read through ReadPrivateFile.
IniFile OpenSecretsFile();

}  // namespace rostermark::platform
