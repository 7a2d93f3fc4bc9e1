// The cost of the scheduler's question "when does each job run next": CalendarEvent::Next for a
// set of 100 jobs' events (common ones, sparse ones, and some that never occur again), against
// its reference, one local-time conversion (localtime_r and mktime) per job, measured in the
// same run; also one job searching up to its bound (an event that never matches). Run with TZ
// set, e.g. TZ=Europe/Berlin.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <vector>

#include "jobs/calendar_event.h"

namespace rostermark::jobs {
namespace {

const std::chrono::sys_seconds kAfter{std::chrono::seconds(1797483342)};  // 2026-12-17

const std::vector<CalendarEvent>& HundredJobs() {
  static const std::vector<CalendarEvent> events = [] {
    const char* texts[] = {"*-*-* 02:30",
                           "*:0/15",
                           "Mon..Fri 08:00",
                           "weekly",
                           "monthly",
                           "Sat,Sun 03:00",
                           "Mon *-*-01..07 03:00",
                           "*-*-31 12:00",
                           "*-02-29 00:00",
                           "Fri *-*-13 23:59:59"};
    std::vector<CalendarEvent> all;
    for (int i = 0; i < 100; ++i) all.push_back(CalendarEvent::Parse(texts[i % 10]));
    return all;
  }();
  return events;
}

void BM_Next100Jobs(benchmark::State& state) {
  tzset();
  for (auto _ : state) {
    for (const CalendarEvent& event : HundredJobs()) benchmark::DoNotOptimize(event.Next(kAfter));
  }
  state.SetItemsProcessed(state.iterations() * 100);
}

void BM_Reference_LocalTimeConversion100(benchmark::State& state) {
  tzset();
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      const std::time_t at = kAfter.time_since_epoch().count() + i;
      std::tm local{};
      localtime_r(&at, &local);
      local.tm_isdst = -1;
      benchmark::DoNotOptimize(std::mktime(&local));
    }
  }
  state.SetItemsProcessed(state.iterations() * 100);
}

void BM_NextNeverMatches(benchmark::State& state) {
  const CalendarEvent event = CalendarEvent::Parse("Mon *-02-30");
  for (auto _ : state) benchmark::DoNotOptimize(event.Next(kAfter));
}

void BM_Parse(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(CalendarEvent::Parse("Mon,Wed..Fri *-*-01..07 02,14:0/15:00"));
  }
}

BENCHMARK(BM_Next100Jobs);
BENCHMARK(BM_Reference_LocalTimeConversion100);
BENCHMARK(BM_NextNeverMatches);
BENCHMARK(BM_Parse);

}  // namespace
}  // namespace rostermark::jobs

BENCHMARK_MAIN();
