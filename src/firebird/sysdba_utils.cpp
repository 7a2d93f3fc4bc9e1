/*
 * Finds the SYSDBA password for a local number, either stored or worked out. The stored value is
 * read from an ini file and decrypted with a key made from a pass phrase in the secrets file.
 * Without one, the secrets file supplies the password itself for number 0, or the alphabet from
 * which DerivePassword picks characters for other numbers. GetSysdbaPassword wraps
 * FindSysdbaPassword for callers that want an exception when a secret is absent.
 */
#include "firebird/sysdba_utils.h"

#include "config/settings.h"
#include "platform/error.h"
#include "platform/ini_file.h"
#include "platform/secrets_file.h"
#include "platform/text.h"

namespace rostermark {

namespace {

constexpr std::size_t kAlphabetSize = 105;

std::string RequiredSecret(const platform::Env& env, const platform::IniFile& secrets,
                           const char* key) {
  std::string value = secrets.ReadString(platform::kSecretsSection, key, "");
  if (value.empty()) {
    throw Exception(std::string(key) + " not specified in " + platform::SecretsFileName(env));
  }
  return value;
}

// The repeated digit sum of a positive number (1 to 9).
int DigitRoot(std::string digits) {
  // Ends because summing makes a number of several digits smaller: 1987 gives 25, then 7.
  while (digits.size() > 1) {
    int sum = 0;
    for (char c : digits) sum += c - '0';
    digits = std::to_string(sum);
  }
  return digits[0] - '0';
}

}  // namespace

// Needs a number of at least 1 and an alphabet of kAlphabetSize characters; FindSysdbaPassword
// ensures both. Even numbers walk up from the start, odd ones down from the end. Eight steps of at
// most 9 move 72 places, so positions stay within 1 to 72 or 34 to 105.
std::string DerivePassword(std::int32_t local_number, std::string_view alphabet) {
  const bool odd = local_number % 2 != 0;
  const int step = odd ? -1 : 1;
  int position = odd ? static_cast<int>(kAlphabetSize) + 1 : 0;
  const std::string digits = std::to_string(local_number);
  const int root = DigitRoot(digits) * step;
  // Repeats the digits until the four that the loop uses exist: 7 becomes 7777, and 123 becomes
  // 123123, of which 1231 is used.
  std::string seed = digits;
  while (seed.size() < 4) seed += seed;
  std::string password;
  for (int i = 1; i <= 8; ++i) {
    // Odd turns move by the digit root, even turns by the next seed digit. For 12 the root is 3
    // and the seed 1212, giving positions 3, 4, 7, 9, 12, 13, 16, 18.
    position += i % 2 == 1 ? root : (seed[i / 2 - 1] - '0') * step;
    password += alphabet[static_cast<std::size_t>(position - 1)];
  }
  return text::ToLowerAscii(password);
}

std::string GetSysdbaPassword(const platform::Env& env, std::int32_t local_number,
                              bool use_ini_file) {
  std::string missing;
  auto found = FindSysdbaPassword(env, local_number, use_ini_file, missing);
  if (!found) throw Exception(missing);
  return std::move(found->password);
}

std::optional<SysdbaPassword> FindSysdbaPassword(const platform::Env& env,
                                                 std::int32_t local_number, bool use_ini_file,
                                                 std::string& missing) {
  if (use_ini_file) {
    // A stored value that cannot be decrypted because the pass phrase is missing throws here, with
    // no fallback to the secrets below.
    std::string stored = ReadCustomPassword(env, SysdbaIniFolder(env), SysdbaIniFileName);
    if (!stored.empty())
      return SysdbaPassword{std::move(stored), "stored value in " + SysdbaIniPath(env)};
  }
  if (local_number < 0) throw Exception(std::to_string(local_number) + " is not a local number");
  const platform::IniFile secrets = platform::OpenSecretsFile(env);
  const char* key = local_number == 0 ? "DefaultSysdbaPassword" : "PasswordAlphabet";
  std::string value = secrets.ReadString(platform::kSecretsSection, key, "");
  // This is the one failure reported through missing instead of an exception, which lets
  // ResolveSysdbaPassword go on to another source.
  if (value.empty()) {
    missing = std::string(key) + " not specified in " + platform::SecretsFileName(env);
    return std::nullopt;
  }
  if (local_number == 0) {
    return SysdbaPassword{std::move(value),
                          "DefaultSysdbaPassword in " + platform::SecretsFileName(env)};
  }
  if (value.size() != kAlphabetSize) {
    throw Exception("PasswordAlphabet in " + platform::SecretsFileName(env) + " must hold " +
                    std::to_string(kAlphabetSize) + " characters");
  }
  return SysdbaPassword{
      DerivePassword(local_number, value),
      "derived from LocalNumber with PasswordAlphabet in " + platform::SecretsFileName(env)};
}

std::string ReadCustomPassword(const platform::Env& env, const std::string& folder,
                               const std::string& file_name) {
  std::string base = folder;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Just the last component of file_name is used, so "x/y.ini" is looked up as y.ini directly in
  // folder.
  const auto slash = file_name.rfind('/');
  const std::string path =
      base + "/" + (slash == std::string::npos ? file_name : file_name.substr(slash + 1));
  const std::string stored = platform::IniFile(path).ReadString("Custom", "Data", "");
  // With nothing stored, decryption is skipped, so no pass phrase is required.
  return stored.empty() ? std::string() : DecryptString(env, stored);
}

cipher::Key128 SysdbaKey(const platform::Env& env) {
  return cipher::KeyFromPassPhrase(
      RequiredSecret(env, platform::OpenSecretsFile(env), "SysdbaPassPhrase"));
}

std::string DecryptString(const platform::Env& env, std::string_view stored) {
  // A damaged value is reported as such even where the key's pass phrase is missing.
  const std::string bytes = cipher::Base64Decode(stored);
  return text::Sanitize(cipher::DecryptBlocks(bytes, SysdbaKey(env)));
}

}  // namespace rostermark
