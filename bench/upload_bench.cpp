// The upload of a 1 GiB file to a local HTTPS server (the tests' own, in a child process, which
// reads and counts the body), by the support uploader against `curl -F` posting the same file
// to the same server in the same run. Runs alternate, five pairs; printed are the median
// throughputs, the median of the pairs' ratios (each pair ran back to back, so a change of the
// machine's load between pairs cancels out), and the uploader's resident-memory growth during its
// uploads (peak resident set, reset before each upload through /proc/self/clear_refs, minus the
// resident set before it). Then the same file sent home end to end by the real service program:
// SendDatabaseHome over REST on a folder whose newest backup is that file as a QVDBUP ZIP (copied
// to its upload file, then uploaded), with the service process's resident growth during the call.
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
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "support/child_program.h"
#include "support/http_client.h"
#include "support/program_folder.h"
#include "support/time_auth_support.h"
#include "support/tls_server.h"
#include "upload/file_uploader.h"

namespace {

namespace fs = std::filesystem;
using rostermark::testing::ProgramFolder;
using Clock = std::chrono::steady_clock;

constexpr std::uintmax_t kSize = 1ull << 30;
constexpr int kPairs = 5;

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
long StatusKiB(const char* key, const std::string& process = "self") {
  std::ifstream in("/proc/" + process + "/status");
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
  for (int run = 0; run < kPairs; ++run) {
    {
      std::ofstream("/proc/self/clear_refs") << "5";
      const long before = StatusKiB("VmRSS");
      rostermark::upload::TobrHTTPFileUploader uploader(program.Env());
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

  // End to end through the service program.
  ProgramFolder service_folder(false);
  const std::uint16_t service_port = rostermark::testing::FreePort();
  service_folder.WriteSettings("[Settings]\nPortNumber=" + std::to_string(service_port) +
                               "\nLocalNumber=1\nSupportCAFile=" + certificates.ca_file + "\n");
  rostermark::testing::WriteSecretsFile(
      service_folder, std::string("LeadingSalt=") + rostermark::testing::kTestLeadingSalt +
                          "\nTrailingSalt=" + rostermark::testing::kTestTrailingSalt +
                          "\nSupportHost=localhost:" + std::to_string(port) +
                          "\nSupportUser=bench\nSupportPassword=pw\n");
  const std::string backups = service_folder.Folder() + "/backups";
  fs::create_directories(backups);
  fs::create_hard_link(file, backups + "/main_QVDBUP.zip");
  double service_seconds = 0;
  long service_growth_kib = -1;
  std::string service_message;
  {
    rostermark::testing::ChildProgram service(service_folder.Folder(), {});
    if (!service.WaitForEvent("4 Enter Service Execute")) {
      std::fprintf(stderr, "service did not start: %s\n", service.Stderr().c_str());
      return 1;
    }
    const std::string pid = std::to_string(service.Pid());
    const auto sid = nlohmann::json::parse(
        rostermark::testing::Get(service_port, "/datasnap/rest/TServerMonitor/SID").body);
    const std::string clid = rostermark::testing::ClientIdOfSid(sid["result"][0]["fields"]["FSID"]);
    std::string encoded;
    for (const char c : backups) encoded += c == '/' ? std::string("%2F") : std::string(1, c);
    std::ofstream("/proc/" + pid + "/clear_refs") << "5";
    const long before = StatusKiB("VmRSS", pid);
    rostermark::testing::HttpConnection connection("127.0.0.1", service_port);
    connection.SendRaw("GET /datasnap/rest/TServerMonitor/SendDatabaseHome/" + encoded + "/" +
                       clid + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const auto start = Clock::now();
    const auto answer = connection.Read(600'000);
    service_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    service_growth_kib = StatusKiB("VmHWM", pid) - before;
    service_message = answer.body;
  }
  close(stop_pipe[1]);
  waitpid(server, nullptr, 0);

  const double mib = static_cast<double>(kSize) / (1 << 20);
  std::vector<double> ratios;
  for (int i = 0; i < kPairs; ++i) ratios.push_back(theirs[i] / ours[i]);
  std::printf("upload 1 GiB over HTTPS to 127.0.0.1, %d alternating pairs\n", kPairs);
  std::printf("  TobrHTTPFileUploader  %8.1f MiB/s (median)\n", mib / Median(ours));
  std::printf("  curl -F               %8.1f MiB/s (median)\n", mib / Median(theirs));
  std::printf("  ratio                 %8.2f (median of the pairs; goal >= 0.9)\n", Median(ratios));
  std::printf("  pairs' ratios        ");
  for (const double r : ratios) std::printf(" %.2f", r);
  std::printf("\n");
  std::printf("  resident growth       %8.1f MiB (goal < 64)\n", growth_kib / 1024.0);
  std::printf("SendDatabaseHome of a 1 GiB QVDBUP ZIP through the service (copy, then upload)\n");
  std::printf("  whole call            %8.1f s\n", service_seconds);
  std::printf("  service resident growth %6.1f MiB (goal < 64)\n", service_growth_kib / 1024.0);
  std::printf("  answer                %s\n", service_message.c_str());
  return 0;
}
