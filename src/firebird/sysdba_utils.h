// The Firebird administrator (SYSDBA) password: the stored value of the sibling utility, the
// server's factory default, or the password derived from the site's local number.
//
// Secrets come from the secrets file of the Env given (platform/secrets_file.h), section "Secrets":
// "PasswordAlphabet" (the 105-character table of the derivation), "SysdbaPassPhrase" (the pass
// phrase of the stored value's key) and "DefaultSysdbaPassword" (the server's factory-default
// password). Everything is read afresh on each call, so edits count from the next command line.
// Passwords are returned to the caller only: never logged. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "firebird/cipher_pack.h"
#include "platform/env.h"

namespace rostermark {

// The password for the local number. When use_ini_file is set, a non-empty stored value of the
// sibling settings file wins; otherwise local number 0 gives DefaultSysdbaPassword and any
// other number the derived password: 8 lower-case characters of PasswordAlphabet. Throws
// Exception when a secret it needs is missing (naming the key and the file), when the stored
// value is damaged, or when local_number is negative.
std::string GetSysdbaPassword(const platform::Env& env, std::int32_t local_number,
                              bool use_ini_file);

// A password and where it came from (for --check-config; never the password itself).
struct SysdbaPassword {
  std::string password;
  std::string source;
};

// GetSysdbaPassword without its failure for a secret that is not set: nothing then, and missing
// says which ("<key> not specified in <secrets path>"). Still throws for a damaged stored value,
// an unusable secrets file, an alphabet of the wrong length and a negative local_number.
std::optional<SysdbaPassword> FindSysdbaPassword(const platform::Env& env,
                                                 std::int32_t local_number, bool use_ini_file,
                                                 std::string& missing);

// The derivation alone, with the alphabet given. REQUIRES: alphabet holds 105 characters,
// local_number > 0.
std::string DerivePassword(std::int32_t local_number, std::string_view alphabet);

// The decrypted value "Data" of section "Custom" of the file "<folder>/<file name>" (a trailing
// '/' of folder is dropped; only the file-name part of file_name counts); empty when the file,
// section or value is absent. Throws what DecryptString throws.
std::string ReadCustomPassword(const platform::Env& env, const std::string& folder,
                               const std::string& file_name);

// The key of stored values, generated from SysdbaPassPhrase. Throws Exception when it is missing.
cipher::Key128 SysdbaKey(const platform::Env& env);

// The text of a stored value under SysdbaKey (bytes that are not UTF-8 become U+FFFD).
std::string DecryptString(const platform::Env& env, std::string_view stored);

}  // namespace rostermark
