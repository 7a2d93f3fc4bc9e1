// The upload of a 1 GiB file to a local HTTPS server (the tests' own, in a child process, which
// reads and counts the body), by the support uploader against `curl -F` posting the same file
// to the same server in the same run. Runs alternate, three each; the medians are printed with
// their ratio, and the uploader's resident-memory growth during its uploads (peak resident set,
// reset before each upload through /proc/self/clear_refs, minus the resident set before it).
// The file is made once in $RM_BENCH_DIR (default /tmp/rm-upload-bench) and kept.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/program_folder.h"
#include "support/time_auth_support.h"
#include "support/tls_server.h"
#include "upload/file_uploader.h"

namespace {

namespace fs = std::filesystem;
using rostermark::testing::ProgramFolder;
using Clock = std::chrono::steady_clock;

constexpr std::uintmax_t kSize = 1ull << 30;

std::string BigFile(const std::string& folder) {
  const std::string path = folder + "/upload-1GiB.fbk";
  std::error_code ec;
  if (fs::file_size(path, ec) == kSize) return path;
  std::mt19937_64 random(1);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::uintmax_t done = 0; done < kSize; done += 1 << 20) {
    for (auto& word : block) word = random();
    out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
  }
  return path;
}

// Kilobytes of a line of /proc/self/status ("VmRSS", "VmHWM").
long StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(std::string(key) + ":", 0) == 0)
      return std::stol(line.substr(line.find(':') + 1));
  }
  return -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const char* dir = std::getenv("RM_BENCH_DIR");
  const std::string folder = dir && *dir ? dir : "/tmp/rm-upload-bench";
  fs::create_directories(folder);
  const std::string file = BigFile(folder);
  const auto certificates = rostermark::testing::MakeTestCertificates(folder);

  // The server in a child, so that its memory is not counted as the uploader's.
  int port_pipe[2], stop_pipe[2];
  if (pipe(port_pipe) != 0 || pipe(stop_pipe) != 0) return 1;
  const pid_t server = fork();
  if (server == 0) {
    close(stop_pipe[1]);
    rostermark::testing::TlsTestServer tls(certificates, false);
    const std::uint16_t port = tls.Port();
    (void)!write(port_pipe[1], &port, sizeof port);
    char byte;
    (void)!read(stop_pipe[0], &byte, 1);  // until the parent closes its end
    _exit(0);
  }
  close(stop_pipe[0]);
  std::uint16_t port = 0;
  if (read(port_pipe[0], &port, sizeof port) != sizeof port) return 1;

  ProgramFolder program(false);
  program.WriteSettings("[Settings]\nSupportCAFile=" + certificates.ca_file + "\n");
  rostermark::testing::WriteSecretsFile(program, "SupportHost=localhost:" + std::to_string(port) +
                                                     "\nSupportUser=bench\nSupportPassword=pw\n");
  const std::string url =
      "https://localhost:" + std::to_string(port) + "/scripts/transfer.dll/Upload";
  const std::string curl = "curl -sS -o /dev/null --cacert '" + certificates.ca_file +
                           "' -u bench:pw -H 'Expect:' -F 'UploadedFile=@" + file +
                           ";type=Application/octet-string' '" + url + "'";

  std::vector<double> ours, theirs;
  long growth_kib = 0;
  for (int run = 0; run < 3; ++run) {
    {
      std::ofstream("/proc/self/clear_refs") << "5";
      const long before = StatusKiB("VmRSS");
      rostermark::upload::TobrHTTPFileUploader uploader;
      std::vector<std::string> lines;
      const auto start = Clock::now();
      if (!uploader.UploadFileToOBR(file, lines, "")) {
        std::fprintf(stderr, "upload not confirmed\n");
        return 1;
      }
      ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      growth_kib = std::max(growth_kib, StatusKiB("VmHWM") - before);
    }
    const auto start = Clock::now();
    if (std::system(curl.c_str()) != 0) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    theirs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  close(stop_pipe[1]);
  waitpid(server, nullptr, 0);

  const double mib = static_cast<double>(kSize) / (1 << 20);
  const double our_rate = mib / Median(ours), curl_rate = mib / Median(theirs);
  std::printf("upload 1 GiB over HTTPS to 127.0.0.1, median of 3\n");
  std::printf("  TobrHTTPFileUploader  %8.1f MiB/s\n", our_rate);
  std::printf("  curl -F               %8.1f MiB/s\n", curl_rate);
  std::printf("  ratio                 %8.2f (goal >= 0.9)\n", our_rate / curl_rate);
  std::printf("  resident growth       %8.1f MiB (goal < 64)\n", growth_kib / 1024.0);
  return 0;
}
