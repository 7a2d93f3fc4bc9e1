/*
 * Tests how SIDs and client IDs are made from the time and then judged. SID() hashes the salted
 * time text, a caller hashes that SID once more with the same salts, and Authorize and
 * RequireClientId accept the result within a window around the present. A test moves time by
 * assigning g_now, while expected IDs are worked out from the fixed kT0. The last test builds its
 * own keys from bad secrets files and follows the refusal through the calls.
 */
#include <gtest/gtest.h>

#include <memory>

#include "auth/client_id_check.h"
#include "config/event_log.h"
#include "methods/server_monitor.h"
#include "platform/error.h"
#include "support/test_env.h"
#include "support/time_auth_support.h"

namespace rostermark {
namespace {

using testing::EventEntry;

const platform::LocalDateTime kT0{2024, 6, 21, 14, 3, 7, 250};
platform::LocalDateTime g_now = kT0;  // the test clock's reading

// The host of the monitors under test: its clock reads g_now.
const testing::TestEnv& ClockEnv() {
  // Built once and shared by the tests here, so its event list outlives a single test. A test that
  // checks events first calls TakeEvents to drop what earlier ones left.
  static const testing::TestEnv env = [] {
    testing::TestEnv e;
    e.now = [] { return g_now; };
    return e;
  }();
  return env;
}

const TimeAuthKeys kKeys{testing::kTestLeadingSalt, testing::kTestTrailingSalt, {}};

// The offset counts from kT0, not from g_now, so moving the clock leaves these IDs unchanged.
std::string ClientIdAt(long long offset) {
  return SaltedHash(kKeys, TimeToken(kKeys, platform::AddSeconds(kT0, offset)));
}

// The recipe a caller follows: SHA-256 over UTF-16LE of leading salt + SID + trailing salt.
std::string CallerClientId(const std::string& sid) {
  return testing::Sha256Sum(testing::AsciiUtf16Le(std::string(testing::kTestLeadingSalt) + sid +
                                                  testing::kTestTrailingSalt));
}

// One program folder with the test salts and a fixed clock for the whole suite, so that the
// client-ID window is built once.
class Authorization : public ::testing::Test {
 protected:
  // The order counts: the keys take the folder's environment and the clock reading, so both are
  // set up first.
  static void SetUpTestSuite() {
    folder_ = new testing::ProgramFolder(false);
    testing::WriteTestSalts(*folder_);
    g_now = kT0;
    keys_ = new ClientIdKeys(folder_->Env(), g_now);
  }
  static void TearDownTestSuite() {
    delete keys_;
    keys_ = nullptr;
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    // Tests leave the clock where they moved it, so the reading is put back here before the next
    // one starts.
    g_now = kT0;
    folder_->WriteSettings("");
  }
  static testing::ProgramFolder* folder_;
  static ClientIdKeys* keys_;
  // Made afresh for each test, after SetUpTestSuite has filled keys_. With no switches the SID
  // test is on and its tolerance is 60 seconds.
  TServerMonitor monitor_{ClockEnv(), *keys_, std::vector<std::string>{}};
};
testing::ProgramFolder* Authorization::folder_ = nullptr;
ClientIdKeys* Authorization::keys_ = nullptr;

TEST_F(Authorization, SidIsTheSaltedHashOfTheTimeTextAndStableWithinASecond) {
  ClockEnv().TakeEvents();
  const auto first = monitor_.SID();
  // From 250 to 999 the second stays 7, and the time text has no milliseconds, so the SID must not
  // change.
  g_now.millisecond = 999;
  const auto second = monitor_.SID();
  EXPECT_EQ(first->FResultCode, 0);
  EXPECT_EQ(first->FMessage, "");
  // 14:03:07 is written on the 12-hour clock, with no leading zero on month or hour: 2:03:07 PM.
  EXPECT_EQ(first->FSID, testing::Sha256Sum(testing::AsciiUtf16Le(
                             std::string(testing::kTestLeadingSalt) + "6/21/2024 2:03:07 PM" +
                             testing::kTestTrailingSalt)));
  EXPECT_EQ(second->FSID, first->FSID);
  EXPECT_TRUE(ClockEnv().TakeEvents().empty());
}

TEST_F(Authorization, AcceptsTheWholeInclusiveWindowAndNothingElse) {
  const std::string sid = monitor_.SID()->FSID;
  const std::string from_sid = CallerClientId(sid);
  // Both edges, 50000 seconds or 13 h 53 min 20 s away, are inside and one second more is outside.
  // The rest are near misses: the SID itself lacks the second hash, capital hex digits do not
  // match, and neither does an ID short of its first character.
  struct Case {
    std::string clid;
    bool valid;
  } cases[] = {
      {from_sid, true},
      {ClientIdAt(-50000), true},
      {ClientIdAt(50000), true},
      {ClientIdAt(-50001), false},
      {ClientIdAt(50001), false},
      {sid, false},
      {testing::ToUpperHex(from_sid), false},
      {"", false},
      {from_sid.substr(1), false},
  };
  ClockEnv().TakeEvents();
  for (const auto& c : cases) {
    const auto result = monitor_.Authorize(c.clid);
    EXPECT_EQ(result->FResultCode, c.valid ? 0 : 1) << c.clid;
    EXPECT_EQ(result->FMessage, c.valid ? "Client ID valid" : "Client ID invalid") << c.clid;
    if (c.valid) {
      EXPECT_NO_THROW(keys_->RequireClientId(c.clid, g_now));
    } else {
      // RequireClientId must agree with Authorize but refuses by throwing; reaching ADD_FAILURE
      // means it returned.
      try {
        keys_->RequireClientId(c.clid, g_now);
        ADD_FAILURE() << "admitted " << c.clid;
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Invalid Client ID");
      }
    }
  }
  // A wrong client ID is an ordinary answer and writes no event, unlike the unusable salts below.
  EXPECT_TRUE(ClockEnv().TakeEvents().empty());
}

TEST_F(Authorization, WindowFollowsTheClock) {
  const std::string clid = ClientIdAt(-50000);
  g_now = platform::AddSeconds(kT0, 1);  // that second has now left the window
  EXPECT_EQ(monitor_.Authorize(clid)->FResultCode, 1);
  // Seen from a second before kT0 the same ID is 49999 seconds old and valid again, so the window
  // must move back as well as forward.
  g_now = platform::AddSeconds(kT0, -1);
  EXPECT_EQ(monitor_.Authorize(clid)->FResultCode, 0);
}

TEST_F(Authorization, SidTestAcceptsSixtySecondsEitherSideWhenEnforced) {
  // Issues a SID as if the clock stood offset seconds from kT0, then puts the clock back so that
  // the case is judged at kT0.
  auto sid_at = [this](long long offset) {
    g_now = platform::AddSeconds(kT0, offset);
    std::string sid = monitor_.SID()->FSID;
    g_now = kT0;
    return sid;
  };
  // The default tolerance of 60 seconds and the -se value of 5 are both inclusive: 5 passes, 6
  // does not. With -ne even an empty SID is accepted.
  struct Case {
    std::vector<std::string> params;
    std::string sid;
    bool accepted;
  } cases[] = {
      {{}, sid_at(-60), true},
      {{}, sid_at(60), true},
      {{}, sid_at(-61), false},
      {{}, sid_at(61), false},
      {{}, "", false},
      {{}, CallerClientId(sid_at(0)), false},  // a client ID is not a SID
      {{"-se", "5"}, sid_at(-5), true},
      {{"-se", "5"}, sid_at(-6), false},
      {{"-ne"}, "", true},
      {{"-ne"}, "whatever", true},
  };
  for (const auto& c : cases) {
    TServerMonitor monitor(ClockEnv(), *keys_, c.params);
    const auto result = monitor.DriveInfo("C", c.sid);
    EXPECT_EQ(result->FResultCode, c.accepted ? 0 : 1) << c.sid << " " << result->FMessage;
    if (!c.accepted) {
      EXPECT_EQ(result->FMessage, "SID invalid or expired");
    }
  }
}

TEST_F(Authorization, SidIsTestedBeforeAnyDriveIsExamined) {
  ClockEnv().TakeEvents();
  // "1" is itself no valid drive letter, so getting the SID message shows which test came first.
  const auto result = monitor_.DriveInfo("1", "");
  EXPECT_EQ(result->FResultCode, 1);
  EXPECT_EQ(result->FMessage, "SID invalid or expired");
  EXPECT_EQ(result->FDriveLetter, "1");
  EXPECT_EQ(result->FFreeSpace, 0);
  EXPECT_EQ(result->FDriveType, "");
  EXPECT_EQ(ClockEnv().TakeEvents(),
            (std::vector<EventEntry>{{kEventError,
                                      "DriveInfo for 1 failed, reason: SID invalid or "
                                      "expired"}}));
}

// Salts that cannot be used refuse everything, each call with its reason and one error entry,
// and never show a salt.
TEST(UnusableSalts, RefuseEveryClientIdAndSid) {
  const std::string good_leading = std::string("LeadingSalt=") + testing::kTestLeadingSalt + "\n";
  const std::string good_trailing =
      std::string("TrailingSalt=") + testing::kTestTrailingSalt + "\n";
  struct Case {
    const char* name;
    std::string lines;  // "-": no secrets file at all
    int mode;
    std::string reason;
  } cases[] = {
      {"no file", "-", 0600, "is missing"},
      {"readable by group", good_leading + good_trailing, 0640,
       "can be read or written by group or others"},
      {"writable by others", good_leading + good_trailing, 0602,
       "can be read or written by group or others"},
      {"no trailing salt", good_leading, 0600, "TrailingSalt is missing from section Secrets"},
      {"empty leading salt", "LeadingSalt=\n" + good_trailing, 0600,
       "LeadingSalt is missing from section Secrets"},
      {"short leading salt", "LeadingSalt=0123456789abcdefghijklmnopqrstu\n" + good_trailing, 0600,
       "LeadingSalt in the secrets file"},
      {"non-ASCII trailing salt",
       good_leading + "TrailingSalt=ABCDEFGHIJKLMNOPQRSTUVWXYZ!#$\xC3\xA9\n", 0600,
       "TrailingSalt in the secrets file"},
  };
  const platform::LocalDateTime now = kT0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ProgramFolder folder(false);
    if (c.lines != "-") testing::WriteSecretsFile(folder, c.lines, c.mode);
    const ClientIdKeys keys(folder.Env(), now);
    const std::string problem = keys.TimeAuthProblem();
    EXPECT_TRUE(problem.starts_with("Client IDs cannot be checked: ")) << problem;
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    EXPECT_EQ(problem.find(testing::kTestLeadingSalt), std::string::npos);
    EXPECT_EQ(problem.find(testing::kTestTrailingSalt), std::string::npos);

    TServerMonitor monitor(ClockEnv(), keys, std::vector<std::string>{});
    ClockEnv().TakeEvents();
    // ClientIdAt(0) would pass with the test salts, so its refusal comes from the salts and not
    // from the ID.
    const auto authorize = monitor.Authorize(ClientIdAt(0));
    const auto sid = monitor.SID();
    // The SID is empty too, yet the caller is told of the salt problem, not of an expired SID.
    const auto drive = monitor.DriveInfo("C", "");
    EXPECT_EQ(authorize->FResultCode, 1);
    EXPECT_EQ(authorize->FMessage, problem);
    EXPECT_EQ(sid->FResultCode, 1);
    EXPECT_EQ(sid->FMessage, "Error generating SID, reason: " + problem);
    EXPECT_EQ(sid->FSID, "");
    EXPECT_EQ(drive->FResultCode, 1);
    EXPECT_EQ(drive->FMessage, problem);
    EXPECT_EQ(
        ClockEnv().TakeEvents(),
        (std::vector<EventEntry>{{kEventError, "Authorizaton failed, reason: " + problem},
                                 {kEventError, "Error generating SID, reason: " + problem},
                                 {kEventError, "DriveInfo for C failed, reason: " + problem}}));
    EXPECT_THROW(keys.RequireClientId(ClientIdAt(0), now), Exception);
  }
}

}  // namespace
}  // namespace rostermark
