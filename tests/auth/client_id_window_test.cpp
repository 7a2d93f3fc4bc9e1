#include "auth/client_id_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <random>
#include <string>
#include <vector>

#include "auth/client_id_check.h"
#include "support/time_auth_support.h"

namespace rostermark {
namespace {

const TimeAuthKeys kKeys{testing::kTestLeadingSalt, testing::kTestTrailingSalt, {}};

std::string ClientIdAt(const platform::LocalDateTime& now, long long offset) {
  return SaltedHash(kKeys, TimeToken(kKeys, platform::AddSeconds(now, offset)));
}

// Local wall-clock readings of a zone with daylight saving (central European rules), as the
// real clock would give them: on Linux through a POSIX TZ string (so that no time-zone database
// is needed), on Windows through the system's conversion with the zone's rules.
class CentralEuropeanClock {
 public:
#ifdef _WIN32
  CentralEuropeanClock() {}  // nothing to set: the zone goes with each conversion
  static platform::LocalDateTime At(time_t utc) {
    TIME_ZONE_INFORMATION zone{};
    zone.Bias = -60;
    zone.StandardDate = {0, 10, 0, 5, 3, 0, 0, 0};  // the last Sunday of October, 03:00
    zone.DaylightDate = {0, 3, 0, 5, 2, 0, 0, 0};   // the last Sunday of March, 02:00
    zone.DaylightBias = -60;
    // A file time counts 100-nanosecond steps from 1601, 11644473600 seconds before 1970.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(utc) + 11644473600ULL) * 10000000ULL;
    const FILETIME file_time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME universal{};
    SYSTEMTIME local{};
    FileTimeToSystemTime(&file_time, &universal);
    SystemTimeToTzSpecificLocalTime(&zone, &universal, &local);
    return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, 300};
  }
#else
  CentralEuropeanClock() {
    if (const char* tz = getenv("TZ")) saved_ = tz, had_ = true;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  ~CentralEuropeanClock() {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static platform::LocalDateTime At(time_t utc) {
    tm local{};
    localtime_r(&utc, &local);
    return {local.tm_year + 1900,
            local.tm_mon + 1,
            local.tm_mday,
            local.tm_hour,
            local.tm_min,
            local.tm_sec,
            300};
  }

 private:
  std::string saved_;
  bool had_ = false;
#endif
};

// UTC instants: the spring change (01:00 UTC, local 02:00 CET becomes 03:00 CEST), the autumn
// change (01:00 UTC, local 03:00 CEST becomes 02:00 CET) and local midnight.
constexpr time_t kSpringChange = 1711846800;  // 2024-03-31 01:00:00 UTC
constexpr time_t kAutumnChange = 1729990800;  // 2024-10-27 01:00:00 UTC
constexpr time_t kMidnight = 1718920800;      // 2024-06-21 00:00:00 CEST

TEST(ClientIdWindowProperty, AgreesWithTheLinearSearchAsTheClockCrossesChangesAndMidnight) {
  CentralEuropeanClock zone;
  ASSERT_EQ(CentralEuropeanClock::At(kSpringChange - 1).hour, 1);
  ASSERT_EQ(CentralEuropeanClock::At(kSpringChange).hour, 3);
  ASSERT_EQ(CentralEuropeanClock::At(kAutumnChange - 1).hour, 2);
  ASSERT_EQ(CentralEuropeanClock::At(kAutumnChange).hour, 2);
  // A small window, so that the slots wrap round often and the reference stays cheap.
  constexpr std::int32_t kSeconds = 300;
  ClientIdWindow window(kKeys, kSeconds, kSeconds);
  std::mt19937 random(20240621);
  std::uniform_int_distribution<long long> offset(-kSeconds - 3, kSeconds + 3);
  int accepted = 0;
  int refused = 0;
  for (const time_t change : {kSpringChange, kAutumnChange, kMidnight}) {
    std::vector<time_t> instants;
    for (time_t t = change - 2; t <= change + 2; ++t) instants.push_back(t);
    instants.push_back(change + 4000);  // more than the window's width later
    platform::LocalDateTime previous = CentralEuropeanClock::At(instants.front());
    for (const time_t utc : instants) {
      const platform::LocalDateTime now = CentralEuropeanClock::At(utc);
      // What the window held for the previous reading must not outlive a jump; asked first,
      // before anything else makes the window slide.
      std::vector<std::string> tokens = {ClientIdAt(previous, -kSeconds),
                                         ClientIdAt(previous, kSeconds)};
      for (const long long o : {-kSeconds, kSeconds, -kSeconds - 1, kSeconds + 1, 0}) {
        tokens.push_back(ClientIdAt(now, o));
      }
      for (int i = 0; i < 3; ++i) tokens.push_back(ClientIdAt(now, offset(random)));
      previous = now;
      for (const std::string& token : tokens) {
        const bool expected = ValidateTimeToken(kKeys, token, kSeconds, kSeconds, now, true);
        EXPECT_EQ(window.Contains(token, now), expected) << token << " at " << utc;
        (expected ? accepted : refused)++;
      }
      // A client ID of the hour that the spring change skips, and one from before the autumn
      // change's repeated hour, are judged by their wall-clock text like any other.
      const std::string skipped = ClientIdAt({2024, 3, 31, 2, 30, 0, 0}, 0);
      EXPECT_EQ(window.Contains(skipped, now),
                ValidateTimeToken(kKeys, skipped, kSeconds, kSeconds, now, true));
    }
  }
  EXPECT_GT(accepted, 50);  // the cases exercise both answers
  EXPECT_GT(refused, 30);
}

TEST(ClientIdWindowProperty, FullWindowAgreesAtItsEdgesAndAtRandomSecondsAfterAClockStepBack) {
  CentralEuropeanClock zone;
  ClientIdWindow window(kKeys, kClientIdWindowSeconds, kClientIdWindowSeconds);
  const platform::LocalDateTime before_change = CentralEuropeanClock::At(kAutumnChange - 2);
  window.StartBuilding(NaiveSecond(before_change));
  // The current second's client ID is found while the build is still running.
  EXPECT_TRUE(window.Contains(ClientIdAt(before_change, 0), before_change));
  // The wall clock steps back an hour: the window slides back by 3599 naive seconds.
  const platform::LocalDateTime now = CentralEuropeanClock::At(kAutumnChange);
  std::mt19937 random(27);
  std::uniform_int_distribution<long long> inside(-kClientIdWindowSeconds, kClientIdWindowSeconds);
  // Each refusal and each upper-half second costs the reference a pass over the whole window,
  // so the cases are few; the refusal above the window is covered by the small window's test.
  const long long offsets[] = {-kClientIdWindowSeconds, kClientIdWindowSeconds,
                               -kClientIdWindowSeconds - 1, inside(random)};
  for (const long long o : offsets) {
    const std::string token = ClientIdAt(now, o);
    EXPECT_EQ(window.Contains(token, now), ValidateTimeToken(kKeys, token, kClientIdWindowSeconds,
                                                             kClientIdWindowSeconds, now, true))
        << "offset " << o;
  }
}

TEST(ClientIdWindow, ATokenSharingOnlyTheFingerprintOfAClientIdIsRefused) {
  const platform::LocalDateTime now{2024, 6, 21, 14, 3, 7, 0};
  ClientIdWindow window(kKeys, 2, 2);
  const std::string real = ClientIdAt(now, 1);
  ASSERT_TRUE(window.Contains(real, now));
  // The first 8 bytes (16 hexadecimal characters) are the window's fingerprint.
  std::string forged = real;
  forged[63] = forged[63] == '0' ? '1' : '0';
  EXPECT_FALSE(window.Contains(forged, now));
  forged = real.substr(0, 16) + std::string(48, 'a');
  EXPECT_FALSE(window.Contains(forged, now));
}

TEST(ClientIdWindow, RefusesWhatCannotBeACandidateAndStaysWithinItsMemoryBudget) {
  const platform::LocalDateTime now{2024, 6, 21, 14, 3, 7, 0};
  ClientIdWindow window(kKeys, kClientIdWindowSeconds, kClientIdWindowSeconds);
  EXPECT_FALSE(window.Contains(ClientIdAt(now, kClientIdWindowSeconds + 1), now));  // fills it
  EXPECT_GE(window.MemoryBytes(), 16u * (2 * kClientIdWindowSeconds + 1));
  EXPECT_LT(window.MemoryBytes(), 16u << 20);
  ClientIdWindow small(kKeys, 2, 2);
  const std::string current = ClientIdAt(now, 0);
  EXPECT_TRUE(small.Contains(current, now));
  for (const std::string& token :
       {testing::ToUpperHex(current), current.substr(0, 63), current + "0", std::string(),
        TimeToken(kKeys, now), std::string(64, 'g')}) {
    EXPECT_FALSE(small.Contains(token, now)) << token;
  }
  ClientIdWindow empty(kKeys, -3, 2);  // after < -before
  EXPECT_FALSE(empty.Contains(current, now));
}

}  // namespace
}  // namespace rostermark
