// Test helpers for client IDs and SIDs: a secrets file with known salts, and SHA-256 computed
// apart from the program's own (the sha256sum program on Linux, the CryptoAPI on Windows) over
// bytes that a test lays out itself, as an independent check of the token functions' hash input.
#pragma once

#include <string>

#include "support/program_folder.h"

namespace rostermark::testing {

inline constexpr char kTestLeadingSalt[] = "0123456789abcdefghijklmnopqrstuv";  // 32
inline constexpr char kTestTrailingSalt[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&";  // 31

// Writes "<program>.secrets" with section Secrets holding the given lines, with the mode given
// (on Windows: a private file for 0600, one that everyone may read for any bit of group or
// others).
void WriteSecretsFile(const ProgramFolder& folder, const std::string& lines, int mode = 0600);

// Writes the test salts, mode 0600.
void WriteTestSalts(const ProgramFolder& folder);

// The lower-case hexadecimal SHA-256 of bytes, as sha256sum reports it.
std::string Sha256Sum(const std::string& bytes);

// The text with a-f in upper case (a client ID as a careless caller might send it).
std::string ToUpperHex(std::string text);

// UTF-16LE of an ASCII text: each character followed by a zero byte.
std::string AsciiUtf16Le(const std::string& ascii);

// The client ID a caller makes from a SID with the test salts.
std::string ClientIdOfSid(const std::string& sid);

}  // namespace rostermark::testing
