// The sweep intervals read lately, per database file: anyone may ask for a database's sweep
// interval without a client ID, and each asking would otherwise run gstat, so that callers
// could keep a core busy at their pace. An answer (or failure) is reused for kFreshFor after it
// was read, reads run one at a time (callers asking meanwhile wait for the one running and share
// its answer), and at most kKept databases are remembered. Whatever changes a database's header
// (a gfix run) forgets its answer first, so an answer never outlives a change the service made.
// Safe on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "firebird/run_command.h"

namespace rostermark {

class SweepIntervalCache {
 public:
  static constexpr std::chrono::seconds kFreshFor{2};
  static constexpr std::size_t kKept = 64;

  // The answer for the database file, read the same way (`how`: the tool and credentials, so
  // that another installation or password is another read), read at most kFreshFor before now;
  // else the one `read` gives now (interval set, or its Exception passed on), remembered at now.
  static ToolOutcome Get(const std::string& database, const std::string& how,
                         std::chrono::steady_clock::time_point now, std::int32_t& interval,
                         const std::function<ToolOutcome(std::int32_t&)>& read);
  // Forgets what was read of the database.
  static void Forget(const std::string& database);
};

}  // namespace rostermark
