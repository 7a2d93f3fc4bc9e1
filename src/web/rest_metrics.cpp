#include "web/rest_metrics.h"

#include <algorithm>

#include "web/rest/method_catalogue.h"
#include "web/rest/url_decode.h"

namespace rostermark::web {

RestMetrics::RestMetrics() {
  for (const auto& entry : rest::MethodCatalogue()) methods_.push_back({entry.name, {}, {}, 0, 0});
  methods_.push_back({"other", {}, {}, 0, 0});
}

namespace {

// The fourth segment of a path ("/datasnap/rest/<class>/<method>/..."), undecoded.
std::string_view MethodSegment(std::string_view path) {
  for (int skip = 0; skip < 4; ++skip) {
    const std::size_t slash = path.find('/');
    if (slash == std::string_view::npos) return {};
    path.remove_prefix(slash + 1);
  }
  return path.substr(0, path.find('/'));
}

// The catalogue entry the request calls, or nullptr.
const rest::MethodEntry* CalledMethod(std::string_view path, std::string_view http_method) {
  const std::string_view segment = MethodSegment(path);
  if (segment.empty()) return nullptr;
  // The common case costs no allocation: a GET of a name that needs no decoding.
  if (http_method == "GET" && segment.find('%') == std::string_view::npos) {
    return rest::FindMethod(segment);
  }
  std::string name = rest::DecodeSegment(segment);
  if (http_method == "POST") name.insert(0, "update");
  if (http_method == "PUT") name.insert(0, "accept");
  if (http_method == "DELETE") name.insert(0, "cancel");
  return rest::FindMethod(name);
}

}  // namespace

void RestMetrics::Count(std::string_view path, std::string_view http_method, int status,
                        double seconds) {
  const rest::MethodEntry* entry = CalledMethod(path, http_method);
  const std::size_t slot = entry != nullptr
                               ? static_cast<std::size_t>(entry - rest::MethodCatalogue().data())
                               : methods_.size() - 1;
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
