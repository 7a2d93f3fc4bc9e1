// The cost of "RostermarkMonitorService info --json" over 1,000 archives (a journal of 1,000
// backup records and a Backup job whose destination holds the 1,000 archives), as a whole
// process, against its reference, the same program answering --version, measured in the same
// run: the difference is what reading the journal, listing and sizing the archives and writing
// the answer cost. That work alone is also measured in this process (BM_InfoAnswerInProcess).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "jobs/job_settings.h"
#include "journal/journal_history.h"
#include "journal/operation_journal.h"
#include "platform/env.h"
#include "platform/ini_file.h"
#include "service/admin_reports.h"
#include "spawn_plain.h"

namespace rostermark {
namespace {

namespace fs = std::filesystem;
constexpr int kArchives = 1000;

// A program folder with the program, the settings, the journal and the archives; made once.
const std::string& Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/rm-info-bench-XXXXXX";
    const std::string made = mkdtemp(name);
    fs::copy_file(RM_PROGRAM_FILE, made + "/RostermarkMonitorService");
    fs::create_directories(made + "/archives");
    std::ofstream(made + "/RostermarkMonitorService.ini")
        << "[Job:nightly]\nDatabase=/srv/db/stock.fdb\nAction=Backup\nWhen=*-*-* 02:30\n"
           "Destination="
        << made << "/archives\n";
    OperationJournal journal(platform::RealEnv(), made + "/RostermarkMonitorService.journal",
                             10 << 20);
    for (int i = 0; i < kArchives; ++i) {
      char stamp[32];
      std::snprintf(stamp, sizeof(stamp), "2024%010d", i);
      const std::string archive = made + "/archives/stock" + stamp + ".zip";
      std::ofstream(archive) << std::string(512, 'z');
      JournalRecord record;
      record.method = kBackupMethod;
      record.database = "/srv/db/stock.fdb";
      record.start_ms = 1700000000000 + i * 1000;
      record.end_ms = record.start_ms + 500;
      record.message = "Backup successful";
      record.archive = archive;
      record.archive_size = 512;
      record.job = i % 2 == 0 ? "nightly" : "";
      journal.Append(record);
    }
    return made;
  }();
  return folder;
}

void Run(benchmark::State& state, const std::vector<std::string>& args) {
  const std::string program = Folder() + "/RostermarkMonitorService";
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  for (auto _ : state) {
    if (bench::SpawnPlain(program, argv) != 0) state.SkipWithError("the program failed");
  }
}

void BM_Info1000Archives(benchmark::State& state) { Run(state, {"info", "--json"}); }

// The answer alone, in this process: the journal read, the archives listed and sized, the JSON.
void BM_InfoAnswerInProcess(benchmark::State& state) {
  const std::string folder = Folder();
  const auto jobs =
      jobs::ReadJobSettings(platform::IniFile(folder + "/RostermarkMonitorService.ini"));
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  for (auto _ : state) {
    const auto history = ReadJournalHistory(folder + "/RostermarkMonitorService.journal");
    const auto view = ViewArchives(history, jobs.jobs, std::nullopt);
    if (view.size() != 1 || view[0].archives.size() != kArchives) {
      state.SkipWithError("not every archive was found");
    }
    benchmark::DoNotOptimize(ArchivesJson(view, now));
  }
}
void BM_Reference_Version(benchmark::State& state) { Run(state, {"--version"}); }

BENCHMARK(BM_Info1000Archives)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InfoAnswerInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Reference_Version)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace rostermark

BENCHMARK_MAIN();
