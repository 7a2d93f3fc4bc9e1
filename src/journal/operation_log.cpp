/*
 * Follows a call from its start to its end. An OperationScope registers it and passes its phases
 * on; Finish then takes the entry out of the running map, adds it to the counters and, for a
 * journaled call, builds the record for the journal. The id from Register is the one link between
 * a scope and its entry, so an Update or Finish whose id has left the map does nothing. The map
 * and the counters change together under one lock, which is released before the journal is
 * written.
 */
#include "journal/operation_log.h"

#include <algorithm>

#include "auth/client_id_check.h"
#include "platform/error.h"
#include "platform/text.h"

namespace rostermark {
namespace {

std::int64_t MillisecondsSinceEpoch(std::chrono::system_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

constexpr std::size_t kFailureMessageBytes = text::kQuotedTextBytes;

// What the journal keeps of a call's message: the first line of a success; of a failure every
// line that says something, joined by " | ", so that the reason ("Permission denied" in a tool's
// report) survives beside the headline. Either is cut to about 1 KB (at a character boundary).
std::string JournalMessage(std::int32_t result, std::string_view message) {
  if (result == 0) {
    // Without a line break find_first_of returns npos, and substr then takes the whole message.
    return text::Shorten(message.substr(0, message.find_first_of("\r\n")), kFailureMessageBytes);
  }
  std::string joined;
  // A CRLF gives an empty line between its two characters, which is skipped: "Backup failed\r\n
  // Permission denied\n" becomes "Backup failed | Permission denied". At pos == size the search
  // finds nothing, the last line is empty, and pos moves past the size, which ends the loop.
  for (std::size_t pos = 0; pos <= message.size();) {
    std::size_t end = message.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = message.size();
    std::string_view line = message.substr(pos, end - pos);
    while (!line.empty() && static_cast<unsigned char>(line.front()) <= ' ') line.remove_prefix(1);
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.remove_suffix(1);
    if (!line.empty()) {
      if (!joined.empty()) joined += " | ";
      joined += line;
    }
    pos = end + 1;
  }
  return text::Shorten(joined, kFailureMessageBytes);
}

}  // namespace

OperationLog::OperationLog(const platform::Env& env, std::string journal_path,
                           std::int64_t rotate_bytes, ExistingDatabases existing)
    : env_(env), journal_(env, std::move(journal_path), rotate_bytes, std::move(existing)) {}

std::uint64_t OperationLog::Register(const std::string& method, const std::string& database,
                                     Kept kept, const std::string& job) {
  RunningOperation op;
  op.method = method;
  op.database = text::Shorten(database, text::kQuotedTextBytes);
  op.journaled = kept == Kept::kJournaled;
  op.job = job;
  op.phase = "starting";  // until the call reports its first phase
  op.start_ms = MillisecondsSinceEpoch(env_.SystemNow());
  // The duration is measured on the monotonic clock, so that setting the system clock during a
  // call cannot distort it; start_ms is for the record only.
  op.started = env_.Monotonic();
  std::lock_guard lock(mu_);
  op.id = next_id_++;
  // Copied out first, because op is moved from in the next statement.
  const std::uint64_t id = op.id;
  running_.emplace(id, std::move(op));
  return id;
}

void OperationLog::Update(std::uint64_t id, std::string_view phase, std::int64_t done,
                          std::int64_t expected) {
  std::lock_guard lock(mu_);
  const auto it = running_.find(id);
  // A phase reported after the call was finished finds no entry and is dropped.
  if (it == running_.end()) return;
  it->second.phase = phase;
  it->second.done = done;
  it->second.expected = expected;
}

void OperationLog::Finish(std::uint64_t id, std::int32_t result, std::string_view message,
                          std::string archive, std::int64_t archive_size,
                          std::int64_t database_size) {
  JournalRecord record;
  {
    std::lock_guard lock(mu_);
    const auto it = running_.find(id);
    if (it == running_.end()) return;
    const RunningOperation op = std::move(it->second);
    running_.erase(it);
    const double seconds = std::chrono::duration<double>(env_.Monotonic() - op.started).count();
    ++counts_.by_result[{op.method, result}];
    auto& durations = counts_.durations[op.method];
    // The first bound not below the duration: 5 s exactly counts in the bucket of 5, 5.1 s in that
    // of 15. A call of 8000 s is past the last bound, so it shows only in count and sum_seconds.
    const auto bucket =
        std::lower_bound(kOperationSecondsBuckets.begin(), kOperationSecondsBuckets.end(), seconds);
    if (bucket != kOperationSecondsBuckets.end()) {
      ++durations.buckets[static_cast<std::size_t>(bucket - kOperationSecondsBuckets.begin())];
    }
    ++durations.count;
    durations.sum_seconds += seconds;
    // Calls that are only counted stop here, after the counters have been updated.
    if (!op.journaled) return;
    record.method = op.method;
    record.database = op.database;
    record.start_ms = op.start_ms;
    record.job = op.job;
  }
  record.end_ms = MillisecondsSinceEpoch(env_.SystemNow());
  record.result = result;
  record.message = JournalMessage(result, message);
  record.archive = std::move(archive);
  record.archive_size = archive_size;
  record.database_size = database_size;
  // Appended without mu_, since the journal syncs its file and may wait for another process;
  // Running and Counts stay quick meanwhile.
  journal_.Append(std::move(record));
}

std::vector<RunningOperation> OperationLog::Running() const {
  std::lock_guard lock(mu_);
  std::vector<RunningOperation> out;
  out.reserve(running_.size());
  // Ids ascend, so the map's order lists the calls in the order they were registered.
  for (const auto& [id, op] : running_) out.push_back(op);
  return out;
}

OperationCounts OperationLog::Counts() const {
  std::lock_guard lock(mu_);
  return counts_;
}

void OperationLog::CountRefusedClientId() {
  std::lock_guard lock(mu_);
  ++refused_client_ids_;
}

std::uint64_t OperationLog::RefusedClientIds() const {
  std::lock_guard lock(mu_);
  return refused_client_ids_;
}

OperationScope::OperationScope(OperationLog* log, std::string method, std::string database,
                               Kept kept, const std::string& job)
    : log_(log) {
  if (log_ != nullptr) id_ = log_->Register(method, database, kept, job);
}

OperationScope::~OperationScope() {
  if (log_ != nullptr) log_->Finish(id_, 1, "Ended without a result", {}, -1, -1);
}

void OperationScope::Report(std::string_view phase, std::int64_t done, std::int64_t expected) {
  if (log_ != nullptr) log_->Update(id_, phase, done, expected);
}

void OperationScope::Finish(std::int32_t result, std::string_view message, std::string archive,
                            std::int64_t archive_size, std::int64_t database_size) {
  if (log_ == nullptr) return;
  log_->Finish(id_, result, message, std::move(archive), archive_size, database_size);
  // From here on a second Finish, a later Report and the destructor do nothing, so the call is
  // counted once.
  log_ = nullptr;
}

void AdmitClientId(const ClientIdKeys& keys, std::string_view clid,
                   const platform::LocalDateTime& now, OperationLog* operations) {
  try {
    keys.RequireClientId(clid, now);
  } catch (const Exception&) {
    if (operations != nullptr) operations->CountRefusedClientId();
    throw;
  }
}

}  // namespace rostermark
