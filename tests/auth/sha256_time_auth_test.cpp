#include "auth/sha256_time_auth.h"

#include <gtest/gtest.h>

#include "support/time_auth_support.h"

namespace rostermark {
namespace {

using testing::AsciiUtf16Le;
using testing::Sha256Sum;

const TimeAuthKeys kKeys{testing::kTestLeadingSalt, testing::kTestTrailingSalt, {}};
const platform::LocalDateTime kAfternoon{2024, 6, 21, 14, 3, 7, 250};

TEST(DigestToHex, TwoLowerCaseDigitsPerByteInOrder) {
  EXPECT_EQ(DigestToHex(""), "");
  EXPECT_EQ(DigestToHex(std::string("\x00\xff\x1a\xA0", 4)), "00ff1aa0");
}

// The hash input is laid out here byte by byte and digested by sha256sum, so the layout
// (salts around the text, UTF-16LE, no BOM, no terminator) is proven, not restated.
TEST(SaltedHash, DigestsTheUtf16LeBytesOfSaltTextSalt) {
  const std::string salts_only =
      AsciiUtf16Le(testing::kTestLeadingSalt) + AsciiUtf16Le(testing::kTestTrailingSalt);
  EXPECT_EQ(SaltedHash(kKeys, ""), Sha256Sum(salts_only));

  // e-acute (U+00E9), euro sign (U+20AC) and U+1F600, a surrogate pair D83D DE00.
  const std::string text = "x\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::string text_bytes = std::string("x\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE", 10);
  EXPECT_EQ(SaltedHash(kKeys, text),
            Sha256Sum(AsciiUtf16Le(testing::kTestLeadingSalt) + text_bytes +
                      AsciiUtf16Le(testing::kTestTrailingSalt)));
}

TEST(TimeToken, HashesTheTimeTextWithoutMilliseconds) {
  const std::string expected =
      Sha256Sum(AsciiUtf16Le(std::string(testing::kTestLeadingSalt) + "6/21/2024 2:03:07 PM" +
                             testing::kTestTrailingSalt));
  EXPECT_EQ(TimeToken(kKeys, kAfternoon), expected);
  platform::LocalDateTime other_millisecond = kAfternoon;
  other_millisecond.millisecond = 999;
  EXPECT_EQ(TimeToken(kKeys, other_millisecond), expected);
}

TEST(TimeText, DateThenTimeInTheKeysFormatsAndTheDateAloneAtMidnight) {
  const TimeAuthKeys german{"", "", {"dd.MM.yyyy", "HH:mm:ss"}};
  struct Case {
    const TimeAuthKeys* keys;
    platform::LocalDateTime value;
    const char* text;
  } cases[] = {
      {&kKeys, kAfternoon, "6/21/2024 2:03:07 PM"},
      {&kKeys, {2024, 6, 21, 0, 0, 0, 500}, "6/21/2024"},
      {&kKeys, {2024, 6, 21, 0, 0, 1, 0}, "6/21/2024 12:00:01 AM"},
      {&german, kAfternoon, "21.06.2024 14:03:07"},
      {&german, {2024, 1, 2, 0, 0, 0, 0}, "02.01.2024"},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeText(*c.keys, c.value), c.text);
}

std::string ClientIdAt(long long offset) {
  return SaltedHash(kKeys, TimeToken(kKeys, platform::AddSeconds(kAfternoon, offset)));
}

TEST(ValidateTimeToken, InclusiveWindowExactMatchAndEmptyWindow) {
  const std::string sid_now = TimeToken(kKeys, kAfternoon);
  struct Case {
    std::string token;
    std::int32_t after, before;
    bool double_hash, accepted;
  } cases[] = {
      {ClientIdAt(-2), 3, 2, true, true},  // lower end included
      {ClientIdAt(-3), 3, 2, true, false},
      {ClientIdAt(3), 3, 2, true, true},  // upper end included
      {ClientIdAt(4), 3, 2, true, false},
      {sid_now, 3, 2, true, false},  // a SID is not a client ID
      {sid_now, 3, 2, false, true},  // but it is a SID
      {ClientIdAt(0), 3, 2, false, false},
      {testing::ToUpperHex(ClientIdAt(0)), 3, 2, true, false},
      {"", 3, 2, true, false},
      {ClientIdAt(0).substr(0, 63), 3, 2, true, false},
      {ClientIdAt(-5), -3, 5, true, true},  // a window entirely before the current second
      {ClientIdAt(0), -3, 5, true, false},
      {ClientIdAt(0), -1, 0, true, false},  // after < -before: nothing is accepted
      {ClientIdAt(0), 0, 0, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidateTimeToken(kKeys, c.token, c.after, c.before, kAfternoon, c.double_hash),
              c.accepted)
        << c.token << " after " << c.after << " before " << c.before;
  }
}

TEST(ValidateTimeToken, WindowCrossesMidnightByCalendarArithmetic) {
  const platform::LocalDateTime just_before{2024, 12, 31, 23, 59, 59, 900};
  const std::string new_year = SaltedHash(kKeys, SaltedHash(kKeys, "1/1/2025"));
  EXPECT_TRUE(ValidateTimeToken(kKeys, new_year, 1, 0, just_before, true));
  EXPECT_FALSE(ValidateTimeToken(kKeys, new_year, 0, 1, just_before, true));
}

}  // namespace
}  // namespace rostermark
