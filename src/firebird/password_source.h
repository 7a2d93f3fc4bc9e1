// Which administrator (SYSDBA) password the tools log on with, first found of:
//  1. the settings' CustomPassword;
//  2. the sibling utility's stored value, then, for local number 0, the secrets file's
//     DefaultSysdbaPassword, for any other number the password derived from it when the secrets
//     file sets PasswordAlphabet (firebird/sysdba_utils.h: the order a Windows installation has
//     always had, unchanged);
//  3. on Debian's packages, the password their configuration script keeps for the server in
//     "<configuration folder>SYSDBA.password" (ISC_PASSWORD), read at each use and never copied.
// Debian's file comes after the sources an administrator sets up on purpose, so a site that gave
// SYSDBA the derived password keeps it by setting PasswordAlphabet. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "firebird/firebird_folder.h"
#include "firebird/sysdba_utils.h"

namespace rostermark {

// The password and its source, from the settings and secrets of env, for the installation, the
// local number (digits, at least one) and the caller's custom password. Throws Exception when no
// source gives one (the message of the secret that is missing, as the derivation reports it), and
// what FindSysdbaPassword throws.
SysdbaPassword ResolveSysdbaPassword(const platform::Env& env,
                                     const FirebirdInstallation& installation,
                                     std::string_view local_number,
                                     std::string_view custom_password);

// Debian's password file of an installation: "<config>SYSDBA.password".
std::string DebianPasswordFile(const FirebirdInstallation& installation);

// The value of the shell assignment ISC_PASSWORD in file (unquoted: '…' as it stands, "…" with
// its backslash escapes undone); nothing when the file cannot be read or holds no such line, or
// the value is empty.
std::optional<std::string> ReadShellPassword(const std::string& file);

}  // namespace rostermark
