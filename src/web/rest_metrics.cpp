/*
 * Tallies REST calls into one slot per catalogue entry plus a last slot for everything else. The
 * constructor fixes the slots in catalogue order, and Count relies on that order to turn a
 * catalogue pointer into an index.
 */
#include "web/rest_metrics.h"

#include <algorithm>

#include "rest/method_catalogue.h"

namespace rostermark::web {

RestMetrics::RestMetrics() {
  for (const auto& entry : rest::MethodCatalogue()) methods_.push_back({entry.name, {}, {}, 0, 0});
  methods_.push_back({"other", {}, {}, 0, 0});
}

void RestMetrics::Count(std::string_view path, std::string_view http_method, int status,
                        double seconds) {
  const rest::MethodEntry* entry = rest::CalledMethod(path, http_method);
  // The entry's offset in the catalogue is also its index in methods_; a null entry goes to the
  // last slot, "other".
  const std::size_t slot = entry != nullptr
                               ? static_cast<std::size_t>(entry - rest::MethodCatalogue().data())
                               : methods_.size() - 1;
  // First bound not below the duration: 0.002 falls in the 0.005 bucket. Above 600 there is no
  // bucket, so only count and sum grow.
  const auto bucket =
      std::lower_bound(kRestSecondsBuckets.begin(), kRestSecondsBuckets.end(), seconds);
  std::lock_guard lock(mu_);
  Method& method = methods_[slot];
  ++method.by_status[status];
  if (bucket != kRestSecondsBuckets.end()) {
    ++method.buckets[static_cast<std::size_t>(bucket - kRestSecondsBuckets.begin())];
  }
  ++method.count;
  method.sum_seconds += seconds;
}

std::vector<RestMetrics::Method> RestMetrics::Snapshot() const {
  std::lock_guard lock(mu_);
  std::vector<Method> out;
  for (const auto& method : methods_) {
    if (method.count > 0) out.push_back(method);
  }
  return out;
}

}  // namespace rostermark::web
