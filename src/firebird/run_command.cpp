#include "firebird/run_command.h"

#include <errno.h>

#include <algorithm>
#include <cstring>

#include "platform/text.h"

namespace rostermark {

namespace {

// The length of the longest prefix of data that ends on a UTF-8 character boundary, looking
// back at most three bytes for a character that is not complete yet.
std::size_t CompletePrefix(const char* data, std::size_t size) {
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(data[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte: look further back
    std::size_t length = 1;
    if ((byte & 0xE0) == 0xC0) {
      length = 2;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4;
    }
    return length > back ? size - back : size;
  }
  return size;
}

// Hands a chunk on as well-formed UTF-8; plain ASCII (most tool output) goes without a copy.
void Deliver(const OutputCallback& OnOutput, std::string_view chunk) {
  // Eight bytes at a time: any byte with its top bit set makes the chunk non-ASCII.
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= chunk.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, chunk.data() + i, 8);
    high |= word;
  }
  for (; i < chunk.size(); ++i) high |= static_cast<unsigned char>(chunk[i]);
  if ((high & 0x8080808080808080ULL) == 0) {
    OnOutput(chunk);
  } else {
    OnOutput(text::Sanitize(chunk));
  }
}

}  // namespace

std::uint32_t ExecuteCommand(std::string_view ApplicationName,
                             const std::vector<std::string>& Arguments,
                             const OutputCallback& OnOutput,
                             const std::vector<platform::EnvironmentEntry>& Environment,
                             std::chrono::seconds TimeLimit) {
  const std::string program = ApplicationName.empty()
                                  ? (Arguments.empty() ? std::string() : Arguments.front())
                                  : std::string(ApplicationName);
  platform::ChildProcess child;
  const int start_error =
      Arguments.empty() || program.empty() ? ENOENT : child.Start(program, Arguments, Environment);
  if (start_error == EMFILE || start_error == ENFILE) return 1;  // no pipe
  if (start_error != 0) {
    OnOutput("CreateProcess failed");
    return static_cast<std::uint32_t>(start_error);
  }
  if (TimeLimit > std::chrono::seconds::zero()) {
    child.SetDeadline(std::chrono::steady_clock::now() + TimeLimit);
  }

  // Reads are larger than a chunk and cut into chunks, which gives the chunks of successive
  // reads of kOutputChunkSize bytes at a fraction of the system calls.
  std::vector<char> buffer(64 * 1024);
  std::size_t held = 0;  // bytes of an unfinished character kept for the next read
  while (true) {
    const std::size_t n = child.Read(buffer.data() + held, buffer.size() - held);
    if (n == 0) break;
    const std::size_t size = held + n;
    std::size_t pos = 0;
    while (pos < size) {
      const std::size_t piece =
          CompletePrefix(buffer.data() + pos, std::min(kOutputChunkSize, size - pos));
      if (piece == 0) break;  // only the start of a character is left
      Deliver(OnOutput, std::string_view(buffer.data() + pos, piece));
      pos += piece;
    }
    std::memmove(buffer.data(), buffer.data() + pos, size - pos);
    held = size - pos;
  }
  if (held > 0) Deliver(OnOutput, std::string_view(buffer.data(), held));
  const int code = child.Wait();
  if (child.TimedOut()) {
    OnOutput(program + " did not end within " + std::to_string(TimeLimit.count()) +
             " seconds and was ended");
  }
  return static_cast<std::uint32_t>(code);
}

ToolOutcome RunCommandCollecting(const std::vector<std::string>& Arguments,
                                 const std::vector<platform::EnvironmentEntry>& Environment,
                                 std::chrono::seconds TimeLimit) {
  ToolOutcome outcome;
  const std::uint32_t code = ExecuteCommand(
      "", Arguments,
      [&outcome](std::string_view chunk) {
        outcome.output.append(chunk);
        outcome.output.append("\r\n");
      },
      Environment, TimeLimit);
  outcome.code = static_cast<std::int32_t>(code);
  return outcome;
}

}  // namespace rostermark
