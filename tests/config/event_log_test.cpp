/*
 * Checks WriteEventLog by the exact bytes it leaves on standard error and, where a journal runs,
 * by the fields read back from it. The fixture pins the clock and sends entries to standard error;
 * a test changes env_ or the settings file first and then calls Capture, which returns what one
 * call wrote. The last test clears the override and sets a source name, so its outcome depends on
 * whether the machine has a journal socket it can write to.
 */
#include "config/event_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "support/program_folder.h"
#include "support/test_env.h"

namespace rostermark {
namespace {

// The real host's sink, with the clock and the settings fixed so that the debug line's date is
// known.
class EventLogDebugLine : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.real_events = true;
    env_.now = [] { return platform::LocalDateTime{2024, 6, 21, 14, 3, 7, 250}; };
    env_.variables.event_log = "stderr";
    // The program folder starts without a settings file, so dates come out in the default formats
    // until a test writes a [Locale] section.
    env_.files = folder_.Files();
  }
  std::string Capture(std::int32_t level, std::string_view message) const {
    ::testing::internal::CaptureStderr();
    // The capture is opened and closed around this one call, so a test can use Capture repeatedly
    // and each result holds only its own entry.
    WriteEventLog(env_, level, message);
    return ::testing::internal::GetCapturedStderr();
  }
  testing::TestEnv env_;
  testing::ProgramFolder folder_{false};
};

TEST_F(EventLogDebugLine, LevelLocalDateTimeAndMessageInTheLocaleFormats) {
  EXPECT_EQ(Capture(kEventInformation, "Service Started"),
            "4\t6/21/2024 2:03:07 PM\tService Started\n");
  // The settings change between two entries of the same environment, so the second expectation
  // holds only if the formats are read again for each entry and not kept from the first.
  folder_.WriteSettings("[Locale]\nShortDateFormat=dd.MM.yyyy\nLongTimeFormat=HH:mm:ss\n");
  EXPECT_EQ(Capture(kEventError, "Sweep of x failed, reason: y"),
            "1\t21.06.2024 14:03:07\tSweep of x failed, reason: y\n");
}

TEST_F(EventLogDebugLine, AtMidnightTheDateStandsAlone) {
  // Hour, minute and second decide this case; the 10 milliseconds do not bring the time back.
  env_.now = [] { return platform::LocalDateTime{2024, 6, 21, 0, 0, 0, 10}; };
  EXPECT_EQ(Capture(kEventInformation, "m"), "4\t6/21/2024\tm\n");
}

TEST_F(EventLogDebugLine, EmptySourceNameWritesTheLineWithoutBeingAsked) {
  // Neither a source name nor an override is set here, so the entry has no named destination and
  // must still not be lost.
  env_.variables.event_log.clear();
  EXPECT_EQ(Capture(kEventError, "no source"), "1\t6/21/2024 2:03:07 PM\tno source\n");
}

TEST_F(EventLogDebugLine, StderrSinkOverridesTheJournal) {
  env_.SetEventSource("RostermarkDatabaseMonitor");
  EXPECT_EQ(Capture(kEventInformation, "to stderr"), "4\t6/21/2024 2:03:07 PM\tto stderr\n");
}

// Line breaks inside the message pass through unchanged and the writer adds its own LF, which is
// why the expected text ends in CR LF LF.
TEST_F(EventLogDebugLine, MultiLineMessageStaysOneEntry) {
  const std::string output = Capture(kEventInformation, "gbak: line one\r\nline two\r\n");
  EXPECT_EQ(output, "4\t6/21/2024 2:03:07 PM\tgbak: line one\r\nline two\r\n\n");
}

TEST_F(EventLogDebugLine, ConcurrentEntriesDoNotInterleave) {
  // Long runs of one letter make a mixed entry easy to spot: a line holding both letters, or cut
  // short, equals neither expected text.
  const std::string long_a(3000, 'a');
  const std::string long_b(3000, 'b');
  ::testing::internal::CaptureStderr();
  {
    // The threads join when this vector leaves the inner block, so all writes are finished before
    // the captured text is fetched.
    std::vector<std::jthread> writers;
    for (const std::string* text : {&long_a, &long_b, &long_a, &long_b}) {
      writers.emplace_back([this, text] {
        for (int i = 0; i < 20; ++i) WriteEventLog(env_, kEventInformation, *text);
      });
    }
  }
  const std::string output = ::testing::internal::GetCapturedStderr();
  const std::string prefix = "4\t6/21/2024 2:03:07 PM\t";
  size_t pos = 0;
  int lines = 0;
  while (pos < output.size()) {
    const size_t end = output.find('\n', pos);
    // The assertion has to stop the test here: with npos, end + 1 would wrap to 0 and the loop
    // would start over without end.
    ASSERT_NE(end, std::string::npos);
    const std::string line = output.substr(pos, end - pos);
    EXPECT_TRUE(line == prefix + long_a || line == prefix + long_b) << line.substr(0, 80);
    pos = end + 1;
    ++lines;
  }
  // Four writers with 20 entries each give 80 lines, so a lost entry shows up even when the
  // remaining ones are whole.
  EXPECT_EQ(lines, 80);
}

TEST_F(EventLogDebugLine, FailingClockDoesNotEscape) {
  // The captured text is ignored: the test demands only that the exception stays inside
  // WriteEventLog, not that a line is written.
  env_.now = []() -> platform::LocalDateTime { throw std::runtime_error("broken"); };
  EXPECT_NO_THROW(Capture(kEventError, "lost"));
}

// The fields of the first journal entry whose identifier is source; empty when none shows up
// within two seconds or the journal cannot be read.
std::map<std::string, std::string> JournalEntry(const std::string& source) {
  const std::string match = "SYSLOG_IDENTIFIER=" + source;
  // An entry may become readable a little after it was sent, so the journal is opened afresh up to
  // 40 times, 50 ms apart.
  for (int attempt = 0; attempt < 40; ++attempt) {
    sd_journal* journal = nullptr;
    if (sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY) < 0) return {};
    std::map<std::string, std::string> fields;
    if (sd_journal_add_match(journal, match.data(), match.size()) >= 0 &&
        sd_journal_next(journal) > 0) {
      for (const char* name : {"MESSAGE", "PRIORITY", "EVENT_ID", "EVENT_CATEGORY", "EVENT_TYPE"}) {
        const void* data = nullptr;
        size_t size = 0;
        if (sd_journal_get_data(journal, name, &data, &size) >= 0) {
          // The journal hands out "NAME=value" without a terminator and keeps ownership of the
          // memory, so the text is copied by length before the journal is closed; "PRIORITY=3" is
          // stored as "3".
          const std::string field(static_cast<const char*>(data), size);
          fields[name] = field.substr(field.find('=') + 1);
        }
      }
    }
    sd_journal_close(journal);
    if (!fields.empty()) return fields;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

// With a source name and no override the entry goes to the journal when one runs, and to the
// debug line when none can be reached.
TEST_F(EventLogDebugLine, JournalEntryOrFallbackWhenNoJournal) {
  env_.variables.event_log.clear();
  // The process ID in the name keeps entries of other test processes from matching.
  const std::string source = "rm-test-" + std::to_string(getpid());
  env_.SetEventSource(source);
  const std::string error_output = Capture(kEventError, "first\r\nsecond");
  if (access("/run/systemd/journal/socket", W_OK) != 0) {
    EXPECT_EQ(error_output, "1\t6/21/2024 2:03:07 PM\tfirst\r\nsecond\n");
    return;
  }
  EXPECT_EQ(error_output, "");
  const auto fields = JournalEntry(source);
  // Reading the journal can need rights that writing to it does not, so an entry that cannot be
  // found skips the test and does not fail it.
  if (fields.empty()) GTEST_SKIP() << "the journal runs but cannot be read back here";
  // The same error level that the debug line shows as 1 appears here as syslog priority 3. The
  // whole map is compared, so a field missing from the entry fails too.
  const std::map<std::string, std::string> expected = {{"MESSAGE", "first\r\nsecond"},
                                                       {"PRIORITY", "3"},
                                                       {"EVENT_ID", "123"},
                                                       {"EVENT_CATEGORY", "0"},
                                                       {"EVENT_TYPE", "error"}};
  EXPECT_EQ(fields, expected);
}

}  // namespace
}  // namespace rostermark
