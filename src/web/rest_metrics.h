// RestMetrics: the REST calls counted by published method and HTTP status, with a latency
// histogram per method. Names that are not in the method catalogue count as "other", so no
// caller can grow the series. Safe on any thread (one lock, held for a few increments).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace rostermark::web {

// Upper bounds in seconds of the latency histogram's buckets (the last bucket is +Inf).
inline constexpr std::array<double, 12> kRestSecondsBuckets = {
    0.0005, 0.001, 0.005, 0.01, 0.05, 0.1, 0.5, 1, 5, 30, 120, 600};

class RestMetrics {
 public:
  struct Method {
    std::string name;
    std::map<int, std::uint64_t> by_status;
    std::array<std::uint64_t, kRestSecondsBuckets.size()> buckets{};  // not cumulative
    std::uint64_t count = 0;
    double sum_seconds = 0;
  };

  RestMetrics();

  // path: the request's path ("/datasnap/rest/TServerMonitor/EchoString/..."); the method is its
  // fourth segment, decoded, with the HTTP method's prefix ("update" for POST, ...).
  void Count(std::string_view path, std::string_view http_method, int status, double seconds);
  // The methods that were called at least once.
  std::vector<Method> Snapshot() const;

 private:
  mutable std::mutex mu_;
  std::vector<Method> methods_;  // the catalogue's order, then "other"; GUARDED_BY(mu_)
};

}  // namespace rostermark::web
