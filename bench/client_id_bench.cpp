// The client-ID test: the plain linear search over the window (the reference) against the
// sliding window, for a client ID of the current second, one at the window's lower and upper
// edge, and a refused one. Also reports the window's memory and how long its background build
// takes, and how soon a first client ID is answered while that build runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "auth/client_id_check.h"
#include "auth/client_id_window.h"
#include "auth/sha256_time_auth.h"

namespace rostermark {
namespace {

const platform::LocalDateTime kNow{2024, 6, 21, 14, 3, 7, 250};

const TimeAuthKeys& Keys() {
  static const TimeAuthKeys keys{
      "0123456789abcdefghijklmnopqrstuv", "ABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&", {}};
  return keys;
}

std::string ClientIdAt(long long offset) {
  return SaltedHash(Keys(), TimeToken(Keys(), platform::AddSeconds(kNow, offset)));
}

std::string TokenFor(const char* which) {
  const std::string w = which;
  if (w == "current") return ClientIdAt(0);
  if (w == "lower_edge") return ClientIdAt(-kClientIdWindowSeconds);
  if (w == "upper_edge") return ClientIdAt(kClientIdWindowSeconds);
  return ClientIdAt(kClientIdWindowSeconds + 1);  // refused
}

ClientIdWindow& Window() {
  static ClientIdWindow* window = [] {
    auto* w = new ClientIdWindow(Keys(), kClientIdWindowSeconds, kClientIdWindowSeconds);
    w->StartBuilding(NaiveSecond(kNow));
    return w;
  }();
  return *window;
}

void BM_Reference(benchmark::State& state, const char* which) {
  const std::string token = TokenFor(which);
  bool accepted = false;
  for (auto _ : state) {
    accepted = ValidateTimeToken(Keys(), token, kClientIdWindowSeconds, kClientIdWindowSeconds,
                                 kNow, true);
    benchmark::DoNotOptimize(accepted);
  }
  state.SetLabel(accepted ? "accepted" : "refused");
}

void BM_Window(benchmark::State& state, const char* which) {
  const std::string token = TokenFor(which);
  ClientIdWindow& window = Window();
  window.Contains(token, kNow);  // the build is not part of a call's price
  bool accepted = false;
  for (auto _ : state) {
    accepted = window.Contains(token, kNow);
    benchmark::DoNotOptimize(accepted);
  }
  state.SetLabel(accepted ? "accepted" : "refused");
}

BENCHMARK_CAPTURE(BM_Reference, current, "current")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Reference, lower_edge, "lower_edge")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Reference, upper_edge, "upper_edge")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Reference, refused, "refused")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Window, current, "current");
BENCHMARK_CAPTURE(BM_Window, lower_edge, "lower_edge");
BENCHMARK_CAPTURE(BM_Window, upper_edge, "upper_edge");
BENCHMARK_CAPTURE(BM_Window, refused, "refused");

// Start-up: time to the first answer for the current client ID while the build runs, and the
// build's whole duration.
void ReportStartUp() {
  using Clock = std::chrono::steady_clock;
  const std::string current = ClientIdAt(0);
  const std::string refused = ClientIdAt(kClientIdWindowSeconds + 1);
  const auto start = Clock::now();
  ClientIdWindow window(Keys(), kClientIdWindowSeconds, kClientIdWindowSeconds);
  window.StartBuilding(NaiveSecond(kNow));
  const auto started = Clock::now();
  const bool first = window.Contains(current, kNow);
  const auto first_answer = Clock::now();
  const bool second = window.Contains(refused, kNow);  // waits for the whole build
  const auto built = Clock::now();
  auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  // The refused client ID, the case an unauthenticated caller controls: one reference search
  // against the mean of many window lookups.
  const auto reference_start = Clock::now();
  const bool reference = ValidateTimeToken(Keys(), refused, kClientIdWindowSeconds,
                                           kClientIdWindowSeconds, kNow, true);
  const double reference_ms = ms(Clock::now() - reference_start);
  constexpr int kLookups = 1000000;
  int found = 0;
  const auto lookups_start = Clock::now();
  for (int i = 0; i < kLookups; ++i) found += window.Contains(refused, kNow) ? 1 : 0;
  const double lookup_ms = ms(Clock::now() - lookups_start) / kLookups;
  std::printf("refused client ID: reference %.1f ms (%s), window %.1f ns (%d accepted): %.0fx\n",
              reference_ms, reference ? "ACCEPTED" : "refused", lookup_ms * 1e6, found,
              reference_ms / lookup_ms);
  std::printf(
      "start-up: StartBuilding returned after %.3f ms; current client ID %s after %.3f ms; "
      "build complete after %.1f ms (refused ID %s); window memory %.2f MiB\n",
      ms(started - start), first ? "accepted" : "REFUSED", ms(first_answer - start),
      ms(built - start), second ? "ACCEPTED" : "refused",
      static_cast<double>(window.MemoryBytes()) / (1024.0 * 1024.0));
}

}  // namespace
}  // namespace rostermark

int main(int argc, char** argv) {
  rostermark::ReportStartUp();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
