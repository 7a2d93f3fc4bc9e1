// The backup pipeline against the plain tools, measured in the same run on a database of at
// least 200 MB, made on first use by the benchmark on the private server (set RM_FIREBIRD_STATE
// to the state folder of tests/fixtures/firebird-start.sh; skipped otherwise) and kept in
// $RM_BENCH_DIR (default /tmp/rm-backup-bench) for later runs:
//  - Backup/Pipeline: TFirebirdUtilities::BackupDatabase end to end; counter peak_rss_MiB is the
//    peak resident memory above the process's idle level during the call;
//  - Backup/ByHand: gbak backup, gbak verifying restore, cp and zip -6 of the same database;
//  - Zip/Ours and Zip/InfoZip: the ZIP step alone on the same backup file, with the archive
//    size as a counter.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "firebird/firebird_utils.h"
#include "firebird/run_command.h"
#include "firebird_state.h"
#include "platform/computer_name.h"
#include "platform/zip_archive.h"
#include "spawn_plain.h"

namespace {

namespace fs = std::filesystem;
constexpr std::uintmax_t kMinimumSize = 200ull << 20;

using rostermark::bench::SpawnPlain;

struct Setup {
  std::string error;
  std::string state;
  std::string password;
  std::string port;
  std::string folder;
  std::string database;
};

std::string Isql(const Setup& s, const std::string& sql) {
  const std::string script = s.folder + "/script.sql";
  std::ofstream(script) << sql;
  std::string output;
  const rostermark::ToolOutcome isql =
      rostermark::RunCommandCollecting({"/usr/bin/isql-fb", "-q", "-b", "-i", script},
                                       {{"ISC_USER", "SYSDBA"}, {"ISC_PASSWORD", s.password}});
  const int code = isql.code;
  output = isql.output;
  fs::remove(script);
  return code == 0 ? std::string() : "isql failed: " + output;
}

// The private server and the big database, made once per process.
const Setup& GetSetup() {
  static const Setup setup = [] {
    Setup s;
    const char* state = std::getenv("RM_FIREBIRD_STATE");
    if (state == nullptr || *state == '\0') {
      s.error = "RM_FIREBIRD_STATE not set";
      return s;
    }
    s.state = state;
    s.password = rostermark::bench::FirebirdPassword(s.state);
    s.port = rostermark::bench::FirebirdPort(s.state);
    setenv("ROSTERMARK_REGISTRY", (s.state + "/registry.reg").c_str(), 1);
    setenv("ROSTERMARK_EVENTLOG", "stderr", 1);
    const char* dir = std::getenv("RM_BENCH_DIR");
    s.folder = dir != nullptr && *dir != '\0' ? dir : "/tmp/rm-backup-bench";
    fs::create_directories(s.folder);
    s.database = s.folder + "/big.fdb";
    const std::string connection = "'localhost/" + s.port + ":" + s.database + "'";
    if (!fs::exists(s.database)) {
      s.error = Isql(s, "create database " + connection +
                            ";\ncreate table big (id integer not null primary key, payload "
                            "varchar(600), note varchar(60));\ncommit;\n");
    }
    // Rows of mixed text (compressible like real data, not a run of one byte) until the file
    // is large enough.
    for (int batch = 0; s.error.empty() && fs::file_size(s.database) < kMinimumSize; ++batch) {
      s.error = Isql(s, "connect " + connection +
                            ";\nset term ^;\nexecute block as declare i integer = 0; declare b "
                            "integer = " +
                            std::to_string(batch * 100000) +
                            "; begin while (i < 100000) do begin insert into big values (:b + "
                            ":i, lpad('', 500, uuid_to_char(gen_uuid()) || ' customer ' || "
                            "(:b + :i) || ' '), 'note ' || mod(:i, 97)); i = i + 1; end end^\n"
                            "set term ;^\ncommit;\n");
    }
    return s;
  }();
  return setup;
}

std::int64_t RssKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::string(field).size());
  }
  return -1;
}

void Backup_Pipeline(benchmark::State& state) {
  const Setup& s = GetSetup();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  const std::string destination = s.folder + "/out-pipeline";
  static const rostermark::platform::RealHostEnv env;  // reads the registry variable set above
  const rostermark::TFirebirdUtilities engine(env, "1", s.database, s.password);
  double peak_mib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(destination);
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak from the current level
    const std::int64_t idle = RssKiB("VmRSS:");
    state.ResumeTiming();
    std::string output;
    std::string final_path;
    const rostermark::ToolOutcome outcome = engine.BackupDatabase(destination, final_path);
    output = outcome.output;
    if (outcome.code != 0) {
      state.SkipWithError(output.c_str());
    }
    state.PauseTiming();
    peak_mib = static_cast<double>(RssKiB("VmHWM:") - idle) / 1024.0;
    state.ResumeTiming();
  }
  state.counters["peak_rss_MiB"] = peak_mib;
  state.counters["database_MiB"] = static_cast<double>(fs::file_size(s.database)) / 1048576.0;
}
BENCHMARK(Backup_Pipeline)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void Backup_ByHand(benchmark::State& state) {
  const Setup& s = GetSetup();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  const std::string temp = s.folder + "/byhand-temp";
  const std::string destination = s.folder + "/out-byhand";
  const std::string host = rostermark::platform::ComputerName() + "/" + s.port + ":";
  const std::vector<std::string> env = {"ISC_USER=sysdba", "ISC_PASSWORD=" + s.password};
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(temp);
    fs::remove_all(destination);
    fs::create_directories(temp);
    fs::create_directories(destination);
    state.ResumeTiming();
    const bool ok =
        SpawnPlain("/usr/bin/gbak",
                   {"gbak", "-v", "-t", "-user", "sysdba", "-y", temp + "/b.log", host + s.database,
                    temp + "/b.fbk"},
                   env) == 0 &&
        SpawnPlain("/usr/bin/gbak",
                   {"gbak", "-r", "-user", "sysdba", "-v", "-y", temp + "/r.log", temp + "/b.fbk",
                    host + temp + "/r.fdb"},
                   env) == 0 &&
        SpawnPlain("/bin/cp", {"cp", temp + "/b.fbk", temp + "/b.log", destination}) == 0 &&
        SpawnPlain("/usr/bin/zip",
                   {"zip", "-6", "-q", "-j", destination + "/b.zip", destination + "/b.fbk"}) == 0;
    if (!ok) state.SkipWithError("a tool failed");
  }
  fs::remove_all(temp);
}
BENCHMARK(Backup_ByHand)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The backup file of the by-hand run, kept for the ZIP step alone.
std::string BackupFile() { return GetSetup().folder + "/out-byhand/b.fbk"; }

void Zip_Ours(benchmark::State& state) {
  const std::string archive = GetSetup().folder + "/ours.zip";
  if (!fs::exists(BackupFile())) return state.SkipWithError("no backup file");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(archive);
    state.ResumeTiming();
    if (rostermark::platform::ZipFileInto(archive, BackupFile(), "b.fbk", 6) != 1) {
      state.SkipWithError("zip failed");
    }
  }
  state.counters["archive_bytes"] = static_cast<double>(fs::file_size(archive));
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(fs::file_size(BackupFile())));
}
BENCHMARK(Zip_Ours)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

void Zip_InfoZip(benchmark::State& state) {
  const std::string archive = GetSetup().folder + "/infozip.zip";
  if (!fs::exists(BackupFile())) return state.SkipWithError("no backup file");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(archive);
    state.ResumeTiming();
    if (SpawnPlain("/usr/bin/zip", {"zip", "-6", "-q", "-j", archive, BackupFile()}) != 0) {
      state.SkipWithError("zip failed");
    }
  }
  state.counters["archive_bytes"] = static_cast<double>(fs::file_size(archive));
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(fs::file_size(BackupFile())));
}
BENCHMARK(Zip_InfoZip)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
