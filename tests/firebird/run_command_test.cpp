/*
 * Runs small real programs through ExecuteCommand and RunCommandCollecting and checks the exit
 * code, how the output is cut into chunks, and what is left behind afterwards. ExecuteCommand
 * hands each chunk to a callback, which the Execute helper stores one by one; RunCommandCollecting
 * joins them into one text with "\r\n" after each. Later tests cover time limits, the death of the
 * calling process, signal masks and a callback that throws. They look at /proc and at this
 * process's children, so each test must reap what it starts.
 */
#include "firebird/run_command.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/collect.h"

namespace rostermark {
namespace {

namespace fs = std::filesystem;

// A temporary folder removed at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and pattern
    // holds the real path only after the call.
    std::string pattern = (fs::temp_directory_path() / "rm-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec, where a filesystem exception
    // leaving a destructor would end the test program.
    fs::remove_all(path_, ec);
  }
  std::string Write(const std::string& name, const std::string& content) const {
    const std::string file = path_ + "/" + name;
    // The stream is a temporary, closed at the end of this statement, so the content is in the
    // file before its path is returned.
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

struct Captured {
  std::uint32_t code;
  std::vector<std::string> chunks;
};

// The empty first argument of ExecuteCommand means that the program is taken from arguments[0].
// Each chunk is copied into a string, because the view need not outlive the callback.
Captured Execute(const std::vector<std::string>& arguments,
                 const std::vector<platform::EnvironmentEntry>& environment = {}) {
  Captured run;
  run.code = ExecuteCommand(
      "", arguments, [&run](std::string_view chunk) { run.chunks.emplace_back(chunk); },
      environment);
  return run;
}

std::vector<std::string> Sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

// The count includes the descriptor the iteration itself opens on /proc/self/fd, so only the
// difference between two counts has a meaning.
std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(RunCommand, MissingProgramGivesErrnoAndTheFailureText) {
  TempFolder folder;
  std::string output;
  // 2 is ENOENT. An empty argument list gives the same code, with no program to look for at all.
  EXPECT_EQ(Collect(RunCommandCollecting({folder.Path() + "/no-such-tool", "-z"}), output), 2);
  EXPECT_EQ(output, "CreateProcess failed\r\n");
  EXPECT_EQ(Collect(RunCommandCollecting({}), output), 2);
}

TEST(RunCommand, ExitCodesAndCollectedText) {
  struct Case {
    std::string script;
    std::int32_t code;
    std::string output;
  };
  const Case cases[] = {
      {"exit 0", 0, ""},
      {"printf 'no newline'; exit 3", 3, "no newline\r\n"},
      // The tool's own line break plus the one added after the chunk.
      {"printf 'line\\n'", 0, "line\n\r\n"},
      {"echo to-stderr >&2; exit 1", 1, "to-stderr\n\r\n"},
      {"kill -9 $$", 128 + 9, ""},
  };
  for (const auto& c : cases) {
    // Starts with old text so that the cases without output prove it is cleared, not merely left
    // alone.
    std::string output = "stale";
    EXPECT_EQ(Collect(RunCommandCollecting(Sh(c.script)), output), c.code) << c.script;
    EXPECT_EQ(output, c.output) << c.script;
  }
}

TEST(ExecuteCommand, ChunksHoldAtMost2400BytesOfOneRead) {
  TempFolder folder;
  const std::string file = folder.Write("out", std::string(5000, 'x'));
  const Captured run = Execute({"cat", file});
  EXPECT_EQ(run.code, 0u);
  // 5000 bytes make 2400 + 2400 + 200; the last chunk is sent short and not held back to be
  // filled.
  ASSERT_EQ(run.chunks.size(), 3u);
  EXPECT_EQ(run.chunks[0].size(), 2400u);
  EXPECT_EQ(run.chunks[1].size(), 2400u);
  EXPECT_EQ(run.chunks[2].size(), 200u);

  std::string output;
  Collect(RunCommandCollecting({"cat", file}), output);
  EXPECT_EQ(output, std::string(2400, 'x') + "\r\n" + std::string(2400, 'x') + "\r\n" +
                        std::string(200, 'x') + "\r\n");
}

TEST(ExecuteCommand, ExactlyTwoFullChunksEndTheRun) {
  TempFolder folder;
  const std::string file = folder.Write("out", std::string(4800, 'y'));
  const Captured run = Execute({"cat", file});
  // 4800 is exactly twice 2400, the edge at which an empty third chunk could slip in.
  ASSERT_EQ(run.chunks.size(), 2u);
  EXPECT_EQ(run.chunks[1].size(), 2400u);
}

TEST(ExecuteCommand, CharactersAboveAsciiSurviveAChunkBoundary) {
  TempFolder folder;
  // "é" would straddle the 2400-byte boundary: it moves whole into the next chunk.
  const std::string text = std::string(2399, 'a') + "\xC3\xA9" + "b \xE2\x82\xAC";
  const std::string file = folder.Write("out", text);
  const Captured run = Execute({"cat", file});
  // The text has 2406 bytes. The two bytes of "é" would be the 2400th and 2401st, so the first
  // chunk stops at 2399 and the second holds the other 7.
  ASSERT_EQ(run.chunks.size(), 2u);
  EXPECT_EQ(run.chunks[0], std::string(2399, 'a'));
  EXPECT_EQ(run.chunks[1],
            "\xC3\xA9"
            "b \xE2\x82\xAC");
  // Bytes that are no UTF-8 at all become U+FFFD rather than broken text.
  const Captured bad = Execute(Sh("printf 'x\\377y'"));
  // \377 is the byte FF, which never occurs in UTF-8; it alone is replaced and its neighbours
  // stay.
  ASSERT_EQ(bad.chunks.size(), 1u);
  EXPECT_EQ(bad.chunks[0], "x\xEF\xBF\xBDy");
}

// Blanks, quotes, backslashes (trailing ones too), a line break, shell syntax and an empty
// argument reach the tool byte for byte, one argument each.
TEST(ExecuteCommand, AwkwardArgumentsArriveAsOneArgumentEach) {
  const std::string awkward = "/tmp/my db \"x\" \\ $HOME; rm -rf /\nnext.fdb";
  const std::string backslashes = "C:\\dir \\\"\\";
  // printf repeats its format for each remaining argument, so every argument gets its own
  // brackets: one split in two would add a pair, and a dropped empty one would lose its "[]".
  const Captured run = Execute({"/usr/bin/printf", "[%s]", awkward, "", backslashes});
  ASSERT_EQ(run.chunks.size(), 1u);
  EXPECT_EQ(run.chunks[0], "[" + awkward + "][][" + backslashes + "]");
}

TEST(ExecuteCommand, EnvironmentEntriesReachTheToolButNotItsArguments) {
  // "$*" holds the shell's positional parameters. None are given, so anything after the bar would
  // be an entry that leaked into the arguments.
  const Captured run = Execute(Sh("printf '%s|%s' \"$RM_SECRET\" \"$*\""),
                               {{"RM_SECRET", "pa ss;word"}, {"PATH", getenv("PATH")}});
  ASSERT_EQ(run.chunks.size(), 1u);
  EXPECT_EQ(run.chunks[0], "pa ss;word|");
}

TEST(ExecuteCommand, ApplicationNameOverridesTheFirstToken) {
  std::vector<std::string> chunks;
  const std::uint32_t code =
      ExecuteCommand("/usr/bin/printf", {"no-such-program", "[%s]", "x"},
                     [&chunks](std::string_view chunk) { chunks.emplace_back(chunk); });
  EXPECT_EQ(code, 0u);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0], "[x]");
}

TEST(ExecuteCommand, NoticesTheEndOfTheToolAtOnce) {
  // A descendant keeps the output pipe open: the run still ends with the tool itself.
  const auto start = std::chrono::steady_clock::now();
  // The background sleep inherits the output pipe, so waiting for end of file would take three
  // seconds; the one-second bound below tells the two apart.
  const Captured run = Execute(Sh("sleep 3 & echo started"));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.code, 0u);
  ASSERT_EQ(run.chunks.size(), 1u);
  EXPECT_EQ(run.chunks[0], "started\n");
  EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
}

// True iff the process is gone (or only a zombie) within two seconds.
bool ProcessEnds(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string fields;
    // No readable stat line means the process is gone.
    if (!std::getline(stat, fields)) return true;
    const auto state = fields.find(") ");
    // The state letter follows the name in parentheses, as in "42 (sleep) Z 1": the match is at
    // ")" and the letter two places on. A zombie counts as ended because reaping it is up to its
    // parent.
    if (state != std::string::npos && fields[state + 2] == 'Z') return true;
    usleep(10000);
  }
  return false;
}

TEST(ExecuteCommand, ATimeLimitEndsTheToolAndEverythingItStarted) {
  TempFolder folder;
  const std::string pid_file = folder.Path() + "/grandchild";
  const auto start = std::chrono::steady_clock::now();
  Captured run;
  // Called directly because Execute has no parameter for a time limit. The shell stores the
  // background sleep's ID before it prints "waiting", so the file is complete by the time that
  // chunk arrives.
  run.code = ExecuteCommand(
      "",
      Sh("sleep 1000 & echo $! > '" + pid_file +
         "'; echo waiting; "
         "sleep 1000"),
      [&run](std::string_view chunk) { run.chunks.emplace_back(chunk); }, {},
      std::chrono::seconds(1));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.code, 137u);
  // The lower bound shows that the tool was given its second and not ended early.
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  ASSERT_EQ(run.chunks.size(), 2u);
  EXPECT_EQ(run.chunks[0], "waiting\n");
  EXPECT_EQ(run.chunks[1], "/bin/sh did not end within 1 seconds and was ended");
  std::ifstream in(pid_file);
  pid_t grandchild = 0;
  ASSERT_TRUE(in >> grandchild);
  EXPECT_TRUE(ProcessEnds(grandchild));
}

// A tool never outlives the service that started it, even one killed outright.
TEST(ExecuteCommand, TheToolDiesWithTheService) {
  TempFolder folder;
  const std::string pid_file = folder.Path() + "/tool";
  // The child plays the service and blocks in ExecuteCommand until it is killed.
  const pid_t service = fork();
  ASSERT_GE(service, 0);
  if (service == 0) {
    // exec keeps the process ID, so the number written by "$$" is that of the sleep itself.
    ExecuteCommand("", Sh("echo $$ > '" + pid_file + "'; exec sleep 1000"),
                   [](std::string_view) {});
    // _exit skips the exit handlers and buffered output the child copied from the test program.
    _exit(0);
  }
  pid_t tool = 0;
  // Waits up to about five seconds. The file may exist before the number is in it; a failed read
  // sets tool back to 0 and the loop tries again.
  for (int i = 0; i < 500 && tool == 0; ++i) {
    std::ifstream in(pid_file);
    if (!(in >> tool)) {
      tool = 0;
      usleep(10000);
    }
  }
  ASSERT_NE(tool, 0);
  kill(service, SIGKILL);
  // Reaps the killed child; left as a zombie it would upset a later check in this process that no
  // children remain.
  ASSERT_EQ(waitpid(service, nullptr, 0), service);
  EXPECT_TRUE(ProcessEnds(tool));
}

// The service blocks its control signals for its own use; a tool starts with none blocked, so
// that a stop of the whole service group reaches it.
TEST(ExecuteCommand, TheToolStartsWithNoSignalBlocked) {
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGUSR1);
  // A blocked mask is inherited through fork and exec, so without a reset the tool would show
  // 0000000000004200 for signals 10 and 15.
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  const Captured run = Execute({"/bin/grep", "SigBlk", "/proc/self/status"});
  // Restored before the checks, since a failing ASSERT returns from the test at once.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_EQ(run.chunks.size(), 1u);
  EXPECT_EQ(run.chunks[0], "SigBlk:\t0000000000000000\n");
}

TEST(ExecuteCommand, CallbackExceptionPassesAfterEverythingIsReleased) {
  const std::size_t before = OpenDescriptors();
  // The callback throws on "one" while the script is still in its five-second sleep, so the tool
  // has to be ended and not just waited for.
  EXPECT_THROW(ExecuteCommand("", Sh("echo one; sleep 5; echo two"),
                              [](std::string_view) { throw std::runtime_error("stop"); }),
               std::runtime_error);
  EXPECT_EQ(OpenDescriptors(), before);
  // The tool was ended and reaped: this process has no child left.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  // A child still running would make waitpid return 0, and a zombie its process ID; only -1 with
  // ECHILD means there is none.
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace rostermark
