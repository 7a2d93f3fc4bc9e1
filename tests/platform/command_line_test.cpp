/*
 * Checks that SplitCommandLine breaks a line into arguments by the Windows quoting rules and that
 * QuoteArgument undoes it. The first test compares fixed lines with hand-written lists, the second
 * sends quoted text back through the splitter, so a change to the escaping in either function has
 * to satisfy both.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rostermark::platform {
namespace {

struct SplitCase {
  const char* line;
  std::vector<std::string> args;
};

TEST(SplitCommandLine, FollowsTheWindowsRules) {
  // Inside quotes a doubled quote stands for one literal quote: of the three quotes ending the
  // "say hi" line, two give a quote and the third closes. Blank and tab separate arguments, a
  // newline does not.
  const SplitCase cases[] = {
      {"", {}},
      {"   ", {}},
      {"gfix -sweep db", {"gfix", "-sweep", "db"}},
      {"\"/opt/Fire bird/bin/gfix\" -x", {"/opt/Fire bird/bin/gfix", "-x"}},
      // The program token knows no escapes.
      {"C:\\tools\\a\\\" b", {"C:\\tools\\a\\\"", "b"}},
      {"p \"a b\"\tc", {"p", "a b", "c"}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p \\\\\\\"x", {"p", "\\\"x"}},       // 3 backslashes + quote: one backslash, a quote
      {"p \"a\\\\\" b", {"p", "a\\", "b"}},  // 2 backslashes + quote: one backslash, closes
      {"p a\\b\\\\c", {"p", "a\\b\\\\c"}},   // backslashes not before a quote stay
      {"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},
      {"p \"\"", {"p", ""}},
      {"p a\nb", {"p", "a\nb"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.line), c.args) << "line: " << c.line;
  }
}

TEST(QuoteArgument, SplitGivesEveryArgumentBackUnchanged) {
  const std::string awkward[] = {"",
                                 "plain",
                                 "with blank",
                                 "quote \" inside",
                                 "ends with backslash\\",
                                 "ends with two\\\\",
                                 "back\\\"slash-quote",
                                 "$HOME; rm -rf / `x` | y > z",
                                 "line\nbreak\ttab",
                                 "\"\"\"",
                                 "C:\\Data\\EMP.FDB"};
  for (const auto& arg : awkward) {
    // A program name goes first because that token is split without escapes. The second copy shows
    // that the first one closed its quotes and did not swallow what follows.
    const auto args = SplitCommandLine("prog " + QuoteArgument(arg) + " " + QuoteArgument(arg));
    ASSERT_EQ(args.size(), 3u) << arg;
    EXPECT_EQ(args[1], arg);
    EXPECT_EQ(args[2], arg);
  }
}

}  // namespace
}  // namespace rostermark::platform
