/*
 * Derives the text tokens of a local second and searches a window of seconds for a match. The time
 * text, without milliseconds, goes between the two salts, is widened to UTF-16, hashed and written
 * as hex; a double hash sends that hex text, not the raw digest, through SaltedHash again. All
 * salts and formats come from the caller's keys.
 */
#include "auth/sha256_time_auth.h"

#include "platform/sha256.h"
#include "platform/text.h"

namespace rostermark {

std::string DigestToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Unsigned first: where char is signed, a byte such as 0xAF would give a negative index; here
    // it gives 10 and 15, so "af".
    const auto b = static_cast<unsigned char>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

std::string SaltedHash(const TimeAuthKeys& keys, std::string_view text) {
  std::string joined;
  joined.reserve(keys.leading_salt.size() + text.size() + keys.trailing_salt.size());
  joined += keys.leading_salt;
  joined += text;
  joined += keys.trailing_salt;
  const std::u16string units = text::ToUtf16(joined);
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (const char16_t unit : units) {
    // Low byte first: 'A' (0x0041) becomes 41 00.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  const platform::Sha256Digest digest = platform::Sha256(bytes);
  return DigestToHex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string TimeText(const TimeAuthKeys& keys, const platform::LocalDateTime& value) {
  platform::LocalDateTime whole = value;
  whole.millisecond = 0;
  return platform::FormatGeneralDateTime(keys.formats, whole);
}

std::string TimeToken(const TimeAuthKeys& keys, const platform::LocalDateTime& value) {
  return SaltedHash(keys, TimeText(keys, value));
}

bool ValidateTimeToken(const TimeAuthKeys& keys, std::string_view token, std::int32_t after,
                       std::int32_t before, const platform::LocalDateTime& value,
                       bool double_hash) {
  // Widened before the negation, since -before would overflow for the smallest int32.
  const long long first = -static_cast<long long>(before);
  const long long last = after;
  if (last < first) return false;
  for (long long offset = first; offset <= last; ++offset) {
    std::string candidate = TimeToken(keys, platform::AddSeconds(value, offset));
    if (double_hash) candidate = SaltedHash(keys, candidate);
    if (candidate == token) return true;
  }
  return false;
}

}  // namespace rostermark
