/*
 * Supplies one shared, stateless sink whose Report does nothing; it is created on first use.
 */
#include "platform/progress.h"

namespace rostermark::platform {
namespace {

class DiscardingSink : public ProgressSink {
 public:
  void Report(std::string_view, std::int64_t, std::int64_t) override {}
};

}  // namespace

ProgressSink& NoProgress() {
  static DiscardingSink sink;
  return sink;
}

}  // namespace rostermark::platform
