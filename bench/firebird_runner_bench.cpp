// The command runner and the engine against the plain tools, measured in the same run:
//  - Spawn/*: a program that exits at once, through ExecuteCommand and through posix_spawn +
//    waitpid;
//  - Output/*: cat of a 200 MB file, collected by the runner, written into /dev/null, and
//    read through a plain pipe (the floor of any reader of a tool's output);
//  - Gfix/*: gfix -sweep through TFirebirdUtilities and run directly, on a private server
//    (set RM_FIREBIRD_STATE to the state folder of tests/fixtures/firebird-start.sh; skipped
//    otherwise).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "firebird/firebird_utils.h"
#include "firebird/run_command.h"
#include "firebird_state.h"
#include "spawn_plain.h"

namespace {

constexpr long kOutputBytes = 200L << 20;

using rostermark::bench::SpawnPlain;

void Spawn_ExecuteCommand(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        rostermark::ExecuteCommand("", {"/bin/true"}, [](std::string_view) {}));
  }
}
BENCHMARK(Spawn_ExecuteCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

void Spawn_PosixSpawn(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(SpawnPlain("/bin/true", {"true"}));
}
BENCHMARK(Spawn_PosixSpawn)->Unit(benchmark::kMillisecond)->UseRealTime();

// A file of kOutputBytes bytes of text (so the runner's character checks see real bytes),
// made once; it stays in the page cache for both measurements.
const std::string& OutputFile() {
  static const std::string path = [] {
    const std::string p = "/tmp/rm-runner-bench-" + std::to_string(getpid()) + ".txt";
    std::ofstream out(p, std::ios::binary);
    const std::string line = "Database file page size 8192, sweep interval 20000, ok.\n";
    for (long written = 0; written < kOutputBytes; written += static_cast<long>(line.size())) {
      out.write(line.data(), static_cast<std::streamsize>(std::min<long>(
                                 static_cast<long>(line.size()), kOutputBytes - written)));
    }
    std::atexit(
        [] { std::remove(("/tmp/rm-runner-bench-" + std::to_string(getpid()) + ".txt").c_str()); });
    return p;
  }();
  return path;
}

void Output_Runner(benchmark::State& state) {
  const std::vector<std::string> command = {"/bin/cat", OutputFile()};
  for (auto _ : state) {
    std::size_t total = 0;
    rostermark::ExecuteCommand("", command, [&total](std::string_view c) { total += c.size(); });
    if (total != static_cast<std::size_t>(kOutputBytes)) state.SkipWithError("bytes lost");
  }
  state.SetBytesProcessed(state.iterations() * kOutputBytes);
}
BENCHMARK(Output_Runner)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void Output_CatIntoDevNull(benchmark::State& state) {
  for (auto _ : state) SpawnPlain("/bin/cat", {"cat", OutputFile()});
  state.SetBytesProcessed(state.iterations() * kOutputBytes);
}
BENCHMARK(Output_CatIntoDevNull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The floor of any reader that takes a tool's output through a pipe: cat of the same file into
// a pipe, read in 64 KiB pieces and dropped.
void Output_CatThroughPipe(benchmark::State& state) {
  for (auto _ : state) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return state.SkipWithError("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::string path = OutputFile();
    char cat[] = "cat";
    char* argv[] = {cat, path.data(), nullptr};
    pid_t pid = -1;
    posix_spawn(&pid, "/bin/cat", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::vector<char> buffer(64 * 1024);
    long total = 0;
    for (ssize_t n; (n = read(fds[0], buffer.data(), buffer.size())) > 0;) total += n;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    if (total != kOutputBytes) state.SkipWithError("bytes lost");
  }
  state.SetBytesProcessed(state.iterations() * kOutputBytes);
}
BENCHMARK(Output_CatThroughPipe)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

using rostermark::bench::FirebirdPassword;
using rostermark::bench::FirebirdPort;
using rostermark::bench::FirebirdStateDir;

void Gfix_Engine(benchmark::State& state) {
  const std::string dir = FirebirdStateDir();
  if (dir.empty()) return state.SkipWithError("RM_FIREBIRD_STATE not set");
  setenv("ROSTERMARK_REGISTRY", (dir + "/registry.reg").c_str(), 1);
  const rostermark::platform::RealHostEnv env;  // reads the variable just set
  const rostermark::TFirebirdUtilities utilities(env, "1", dir + "/probe.fdb",
                                                 FirebirdPassword(dir));
  std::string output;
  for (auto _ : state) {
    const rostermark::ToolOutcome outcome = utilities.Sweep();
    output = outcome.output;
    if (outcome.code != 0) state.SkipWithError(output.c_str());
  }
}
BENCHMARK(Gfix_Engine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

void Gfix_Direct(benchmark::State& state) {
  const std::string dir = FirebirdStateDir();
  if (dir.empty()) return state.SkipWithError("RM_FIREBIRD_STATE not set");
  const std::string password = FirebirdPassword(dir);
  for (auto _ : state) {
    if (SpawnPlain("/usr/bin/gfix",
                   {"gfix", "-sweep", "localhost/" + FirebirdPort(dir) + ":" + dir + "/probe.fdb",
                    "-user", "sysdba"},
                   {"ISC_USER=sysdba", "ISC_PASSWORD=" + password}) != 0) {
      state.SkipWithError("gfix failed");
    }
  }
}
BENCHMARK(Gfix_Direct)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
