/*
 * Prepares known salts and computes the expected client ID: the SHA-256 of leading salt, SID and
 * trailing salt as UTF-16LE.
 */
#include "support/time_auth_support.h"

namespace rostermark::testing {

void WriteTestSalts(const ProgramFolder& folder) {
  WriteSecretsFile(folder, std::string("LeadingSalt=") + kTestLeadingSalt +
                               "\nTrailingSalt=" + kTestTrailingSalt + "\n");
}

std::string ToUpperHex(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string AsciiUtf16Le(const std::string& ascii) {
  std::string out;
  for (const char c : ascii) {
    out += c;
    // The high byte is zero only for ASCII, so "A1" becomes the bytes 41 00 31 00.
    out += '\0';
  }
  return out;
}

std::string ClientIdOfSid(const std::string& sid) {
  return Sha256Sum(AsciiUtf16Le(std::string(kTestLeadingSalt) + sid + kTestTrailingSalt));
}

}  // namespace rostermark::testing
