// The console command runner: runs one tool from its argument list, with no shell,
// streams what it writes to standard output and standard error to a callback in chunks, and
// returns its exit code.
//
// Chunks: the tool's output in arrival order, cut as successive reads of at most
// kOutputChunkSize bytes would cut it (a chunk may end up to three bytes early so that none ends
// inside a UTF-8 character); bytes that are not UTF-8 arrive as U+FFFD. Chunks are not aligned to
// lines.
//
// Exit code: the tool's own; 128 + the signal number when a signal ended it; the errno (2 for a
// missing program file) when it could not be started, after one callback with
// "CreateProcess failed"; 1 when no pipe could be made (no callback). The call returns as soon
// as the tool has ended and its output is read. Blocks the calling thread; no shared state.
// An exception from the callback passes to the caller after the tool has been ended and every
// descriptor closed.
//
// A time limit (none when zero) bounds the run: past it, the tool and every process it started
// are killed, one more callback says so ("<program> did not end within <n> seconds and was
// ended"), and the code is 137 (128 + SIGKILL).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"

namespace rostermark {

inline constexpr std::size_t kOutputChunkSize = 2400;

using OutputCallback = std::function<void(std::string_view chunk)>;

// Arguments: the tool's argument vector, the name it runs under first; every element reaches
// the tool as one argument, byte for byte. ApplicationName: the program file to run; when empty,
// the first argument names it (searched in PATH when it holds no '/'). Environment: entries set
// for the tool on top of the service's own.
std::uint32_t ExecuteCommand(std::string_view ApplicationName,
                             const std::vector<std::string>& Arguments,
                             const OutputCallback& OnOutput,
                             const std::vector<platform::EnvironmentEntry>& Environment = {},
                             std::chrono::seconds TimeLimit = std::chrono::seconds::zero());

// What one tool run gave: its exit code as a signed 32-bit value (ExecuteCommand's codes) and
// the text it wrote.
struct ToolOutcome {
  std::int32_t code = 0;
  std::string output;
};

// Runs the tool of Arguments (ExecuteCommand with no ApplicationName) and gathers its output:
// each chunk followed by CR LF, joined.
ToolOutcome RunCommandCollecting(const std::vector<std::string>& Arguments,
                                 const std::vector<platform::EnvironmentEntry>& Environment = {},
                                 std::chrono::seconds TimeLimit = std::chrono::seconds::zero());

}  // namespace rostermark
