// The price of the status and metrics pages and of the REST call counters.
//
//  - Scrape/Metrics and Scrape/StatusJson: one /metrics (/status.json) answer at the server (the
//    web module's handler) with 100 aliases, each naming a real file, and a journal of 10,000
//    records read back at start-up; next to it Scrape/EchoString, the cheapest REST call through
//    the same handler, as the reference. Counter cpu_percent_at_1Hz: the CPU a scrape every
//    second costs, in percent of one core.
//  - ScrapeOverHttp: one /metrics scrape over real HTTP on loopback, as a scraper sees it.
//  - EchoSideBySide: EchoString over real HTTP on loopback (one keep-alive connection, one
//    session each), answered by the REST dispatcher alone (no counters, as before) and by the
//    web module (counted and timed), on two servers of the same process, in alternating rounds
//    of 250 calls. Counters: both rates and the median of the rounds' ratios (1.0 = the
//    counters cost nothing).
//  - CountOnly, EchoHandler/Uncounted, EchoHandler/Counted: the CPU the counters add to one call
//    (the count with its two clock readings alone, and the handler without HTTP with and
//    without them), to set against the time of one call over HTTP.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "auth/client_id_check.h"
#include "journal/operation_journal.h"
#include "platform/env.h"
#include "platform/file_locations.h"
#include "rest/rest_dispatcher.h"
#include "rest/session_manager.h"
#include "web/http_server.h"
#include "web/rest_metrics.h"
#include "web/web_module.h"

namespace rostermark {
namespace {

namespace fs = std::filesystem;

constexpr int kAliases = 100;
constexpr int kJournalRecords = 10000;

// A program folder with settings, an installation folder whose aliases.conf names kAliases
// database files, and a journal of kJournalRecords records; files are those of a program in it,
// and ROSTERMARK_REGISTRY points at its registry file.
struct Site {
  std::string folder;
  platform::FileLocations files;
  Site() {
    char pattern[] = "/tmp/rm-monitoring-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    folder = pattern;
    files = platform::LocateFiles(folder + "/RostermarkMonitorService");
    std::ofstream(folder + "/RostermarkMonitorService.ini")
        << "[Settings]\nLocalNumber=0\n[Drives]\nC=/\nD=/tmp\n";
    const std::string install = folder + "/fb/Firebird_2_5/";
    fs::create_directories(install + "bin");
    fs::create_directories(folder + "/data");
    std::ofstream aliases(install + "aliases.conf");
    for (int i = 0; i < kAliases; ++i) {
      const std::string file = folder + "/data/db" + std::to_string(i) + ".fdb";
      std::ofstream(file) << std::string(8192, 'x');
      aliases << "db" << i << " = " << file << "\n";
    }
    std::ofstream(folder + "/registry.reg")
        << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Firebird "
           "Project\\Firebird Server\\Instances]\n\"Firebird 2.5\"=\""
        << install << "\"\n";
    setenv("ROSTERMARK_REGISTRY", (folder + "/registry.reg").c_str(), 1);
    std::ofstream journal(folder + "/RostermarkMonitorService.journal");
    for (int i = 0; i < kJournalRecords; ++i) {
      JournalRecord record;
      const bool backup = i % 4 == 0;
      record.method = backup ? kBackupMethod : "Validate";
      record.database = "db" + std::to_string(i % kAliases);
      record.start_ms = 1700000000000 + i * 60000LL;
      record.end_ms = record.start_ms + 30000;
      record.result = i % 7 == 0 ? 1 : 0;
      record.message = backup ? "Backup successful" : "Database validation succeeded.";
      if (backup) {
        record.archive = folder + "/out/" + record.database + ".zip";
        record.archive_size = 123456 + i;
      }
      journal << EncodeJournalLine(record) << "\n";
    }
  }
  ~Site() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

Site& TheSite() {
  static Site site;
  return site;
}

web::TWebModule1& Module() {
  // A host made after the site set ROSTERMARK_REGISTRY, which it reads when made, with the
  // site's files.
  static const platform::RealHostEnv env(TheSite().files);
  static const ClientIdKeys keys(env, env.Now());
  static web::TWebModule1 module(env, keys);
  return module;
}

rest::HttpRequest LocalGet(const std::string& path) {
  rest::HttpRequest request;
  request.method = "GET";
  request.path = path;
  request.remote_address = "127.0.0.1";
  request.headers = {{"Host", "127.0.0.1:8080"}};
  return request;
}

void BM_Scrape(benchmark::State& state, const char* path) {
  web::TWebModule1& module = Module();
  const rest::HttpRequest request = LocalGet(path);
  std::size_t bytes = 0;
  const std::clock_t cpu_start = std::clock();
  for (auto _ : state) {
    rest::HttpResponse response;
    module.HandleRequest(request, response);
    if (response.status != 200) state.SkipWithError("not 200");
    bytes = response.body.size();
    benchmark::DoNotOptimize(response.body.data());
  }
  const double cpu_seconds = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  state.counters["bytes"] = static_cast<double>(bytes);
  // The CPU of one scrape every second, in percent of one core.
  state.counters["cpu_percent_at_1Hz"] =
      100.0 * cpu_seconds / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  if (std::string(path) == "/metrics") {
    static bool shown = false;
    if (!shown && std::getenv("RM_SHOW_SCRAPE") != nullptr) {
      shown = true;
      rest::HttpResponse response;
      module.HandleRequest(request, response);
      std::fputs(response.body.c_str(), stderr);
    }
  }
}

// One keep-alive HTTP client on loopback.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      throw std::runtime_error("connect");
    }
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  }
  ~Client() { close(fd_); }

  // One GET; returns the whole response (headers and body).
  std::string Get(const std::string& target, const std::string& extra = "") {
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
    if (write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
      throw std::runtime_error("write");
    }
    std::string in;
    char buffer[4096];
    for (;;) {
      const auto end = in.find("\r\n\r\n");
      if (end != std::string::npos) {
        const auto at = in.find("Content-Length: ");
        const std::size_t length = at == std::string::npos ? 0 : std::stoul(in.substr(at + 16));
        if (in.size() >= end + 4 + length) return in;
      }
      const ssize_t n = read(fd_, buffer, sizeof(buffer));
      if (n <= 0) throw std::runtime_error("read");
      in.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
};

// A server on a free loopback port with the given handler, and a client with one session.
struct EchoRig {
  std::unique_ptr<web::HttpServer> server;
  std::unique_ptr<Client> client;
  std::string session_header;
  explicit EchoRig(web::HttpHandler handler) {
    server = std::make_unique<web::HttpServer>(std::move(handler));
    server->Bindings().push_back({"127.0.0.1", 0});
    server->SetDefaultPort(0);
    server->SetActive(true);
    client = std::make_unique<Client>(server->BoundPorts().at(0));
    const std::string first = client->Get("/datasnap/rest/TServerMonitor/EchoString/x");
    const auto at = first.find("dssession=");
    session_header = "Pragma: " + first.substr(at, first.find(',', at) - at) + "\r\n";
  }
  void Echo() {
    const std::string answer =
        client->Get("/datasnap/rest/TServerMonitor/EchoString/hello", session_header);
    if (answer.find("{\"result\":[\"hello\"]}") == std::string::npos) {
      throw std::runtime_error("unexpected answer: " + answer);
    }
  }
};

EchoRig& Uncounted() {
  static const ClientIdKeys keys(platform::RealEnv(), platform::RealEnv().Now());
  static rest::SessionManager sessions(platform::RealEnv(), keys);
  static rest::RestDispatcher dispatcher(sessions);
  static EchoRig rig([](const rest::HttpRequest& request, rest::HttpResponse& response) {
    dispatcher.Dispatch(request, response);
  });
  return rig;
}

EchoRig& Counted() {
  static EchoRig rig([](const rest::HttpRequest& request, rest::HttpResponse& response) {
    Module().HandleRequest(request, response);
  });
  return rig;
}

// One /metrics scrape over real HTTP on loopback (keep-alive), as Prometheus makes it.
void BM_ScrapeOverHttp(benchmark::State& state) {
  static web::HttpServer server([](const rest::HttpRequest& request, rest::HttpResponse& response) {
    Module().HandleRequest(request, response);
  });
  if (!server.Active()) {
    server.Bindings().push_back({"127.0.0.1", 0});
    server.SetDefaultPort(0);
    server.SetActive(true);
  }
  Client client(server.BoundPorts().at(0));
  for (auto _ : state) {
    const std::string answer = client.Get("/metrics");
    if (answer.rfind("HTTP/1.1 200", 0) != 0) state.SkipWithError("not 200");
  }
}

// kRounds rounds of kRoundCalls calls on each side, in the order uncounted, counted, counted,
// uncounted (so that a drift of the machine's load within a round falls on both sides alike).
// Counters: the two rates over all rounds, and the median of the rounds' ratios counted /
// uncounted (1.0 = the counters cost nothing), which a busy neighbour disturbs least.
void BM_EchoSideBySide(benchmark::State& state) {
  constexpr int kRounds = 100;
  constexpr int kRoundCalls = 250;
  EchoRig& uncounted = Uncounted();
  EchoRig& counted = Counted();
  using Clock = std::chrono::steady_clock;
  auto timed = [](EchoRig& rig) {
    const auto start = Clock::now();
    for (int i = 0; i < kRoundCalls; ++i) rig.Echo();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  double uncounted_seconds = 0, counted_seconds = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const double u = timed(uncounted);
      const double c = timed(counted) + timed(counted);
      const double u2 = u + timed(uncounted);
      uncounted_seconds += u2;
      counted_seconds += c;
      ratios.push_back(u2 / c);  // rate counted / rate uncounted
    }
  }
  std::sort(ratios.begin(), ratios.end());
  const double calls = 2.0 * kRoundCalls * static_cast<double>(ratios.size());
  state.counters["uncounted_calls_per_s"] = calls / uncounted_seconds;
  state.counters["counted_calls_per_s"] = calls / counted_seconds;
  state.counters["counted_over_uncounted_median"] = ratios[ratios.size() / 2];
}

// What the counters alone add to a call: the two clock readings and the count.
void BM_CountOnly(benchmark::State& state) {
  web::RestMetrics metrics;
  const platform::Env& env = platform::RealEnv();
  for (auto _ : state) {
    const auto started = env.Monotonic();
    metrics.Count("/datasnap/rest/TServerMonitor/EchoString/hello", "GET", 200,
                  std::chrono::duration<double>(env.Monotonic() - started).count());
  }
}

// The handler alone, without HTTP: the REST dispatcher (uncounted) next to the web module
// (counted), for the CPU the counting adds to one call.
void BM_EchoHandler(benchmark::State& state, bool counted) {
  static const ClientIdKeys keys(platform::RealEnv(), platform::RealEnv().Now());
  static rest::SessionManager sessions(platform::RealEnv(), keys);
  static rest::RestDispatcher dispatcher(sessions);
  web::TWebModule1& module = Module();
  rest::HttpRequest request = LocalGet("/datasnap/rest/TServerMonitor/EchoString/hello");
  {
    rest::HttpResponse first;
    if (counted) {
      module.HandleRequest(request, first);
    } else {
      dispatcher.Dispatch(request, first);
    }
    const std::string& pragma = first.headers.at(0).second;
    request.headers.emplace_back("Pragma", pragma.substr(0, pragma.find(',')));
  }
  for (auto _ : state) {
    rest::HttpResponse response;
    if (counted) {
      module.HandleRequest(request, response);
    } else {
      dispatcher.Dispatch(request, response);
    }
    benchmark::DoNotOptimize(response.body.data());
  }
}

BENCHMARK_CAPTURE(BM_Scrape, Metrics, "/metrics")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scrape, StatusJson, "/status.json")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scrape, EchoString, "/datasnap/rest/TServerMonitor/EchoString/hello")
    ->Unit(benchmark::kMillisecond);
// Alternating rounds, so that drifts of the machine's load fall on both sides alike.
BENCHMARK(BM_ScrapeOverHttp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EchoSideBySide)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountOnly);
BENCHMARK_CAPTURE(BM_EchoHandler, Uncounted, false);
BENCHMARK_CAPTURE(BM_EchoHandler, Counted, true);

}  // namespace
}  // namespace rostermark

BENCHMARK_MAIN();
