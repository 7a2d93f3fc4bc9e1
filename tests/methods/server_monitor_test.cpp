/*
 * Checks how the monitor reads its command-line switches and what its two string calls return,
 * using the real host and no test folder.
 */
#include "methods/server_monitor.h"

#include <gtest/gtest.h>

#include "auth/client_id_check.h"

namespace rostermark {
namespace {

TEST(ServerMonitorSwitches, ParsedAsTheCommandLineGivesThem) {
  // A switch starts with - or / in either case and must match whole, so -nex and ne are ignored.
  // The -se value may follow a colon, stand right after the letters or be the next parameter; when
  // that is another switch or no number, 60 stays.
  struct Case {
    std::vector<std::string> params;
    bool enforce;
    int tolerance;
  } cases[] = {
      {{}, true, 60},
      {{"/NE"}, false, 60},
      {{"-ne"}, false, 60},
      {{"-nex"}, true, 60},
      {{"ne"}, true, 60},
      {{"-se", "30"}, true, 30},
      {{"-se:45"}, true, 45},
      {{"/SE15"}, true, 15},
      {{"-se", "-ne"}, false, 60},
      {{"-se", "/x"}, true, 60},
      {{"-se:abc"}, true, 60},
  };
  const ClientIdKeys keys(platform::RealEnv(), platform::RealEnv().Now());
  for (const auto& c : cases) {
    TServerMonitor monitor(platform::RealEnv(), keys, c.params);
    EXPECT_EQ(monitor.EnforceSID(), c.enforce) << ::testing::PrintToString(c.params);
    EXPECT_EQ(monitor.SIDTolerance(), c.tolerance) << ::testing::PrintToString(c.params);
  }
}

TEST(ServerMonitorSamples, EchoAndReverse) {
  const ClientIdKeys keys(platform::RealEnv(), platform::RealEnv().Now());
  TServerMonitor monitor(platform::RealEnv(), keys, std::vector<std::string>{});
  EXPECT_EQ(monitor.EchoString(""), "");
  EXPECT_EQ(monitor.EchoString("a/b\r\n"), "a/b\r\n");
  EXPECT_EQ(monitor.ReverseString("abc"), "cba");
  // The two bytes of the accented letter stay in order, as reversal goes by UTF-16 unit and not by
  // byte.
  EXPECT_EQ(monitor.ReverseString("h\xC3\xA9"), "\xC3\xA9h");
  // U+1F600 is the pair D83D DE00; reversed, the halves come out swapped as lone surrogates.
  EXPECT_EQ(monitor.ReverseString("a\xF0\x9F\x98\x80"),
            "\xED\xB8\x80\xED\xA0\xBD"
            "a");
}

}  // namespace
}  // namespace rostermark
