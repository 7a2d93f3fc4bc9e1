// Time tokens: salted SHA-256 digests of the local time text, and the literal window search.
//
// A SID is SaltedHash(time text of a second); a client ID is SaltedHash(SID). The salts and the
// locale formats travel in TimeAuthKeys, so these functions keep no state and are safe on any
// thread. ValidateTimeToken is the plain linear search over the window; the client-ID test of
// the service answers the same question through ClientIdWindow (client_id_window.h).
// Errors: none are thrown here (a failure of the host's SHA-256 aside, which throws Exception;
// platform/sha256.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/locale_format.h"

namespace rostermark {

inline constexpr std::size_t kLeadingSaltLength = 32;
inline constexpr std::size_t kTrailingSaltLength = 31;

struct TimeAuthKeys {
  std::string leading_salt;
  std::string trailing_salt;
  platform::LocaleFormats formats;
};

// Two lower-case hexadecimal characters per byte, high nibble first; empty for empty input.
std::string DigestToHex(std::string_view bytes);

// SHA-256 over the UTF-16LE code units (no BOM, no terminator) of leading salt + text +
// trailing salt, as DigestToHex.
std::string SaltedHash(const TimeAuthKeys& keys, std::string_view text);

// The time text: the value without its milliseconds in the keys' general date-time form.
std::string TimeText(const TimeAuthKeys& keys, const platform::LocalDateTime& value);

// The SID of the second that holds value: SaltedHash of its time text.
std::string TimeToken(const TimeAuthKeys& keys, const platform::LocalDateTime& value);

// True iff token equals (exactly, letter case significant) the SID - or with double_hash the
// SaltedHash of the SID - of value moved by some whole number of seconds from -before to
// after, both ends included. False at once when after < -before. Costs one formatting and one
// or two digests per second of the window.
bool ValidateTimeToken(const TimeAuthKeys& keys, std::string_view token, std::int32_t after,
                       std::int32_t before, const platform::LocalDateTime& value, bool double_hash);

}  // namespace rostermark
