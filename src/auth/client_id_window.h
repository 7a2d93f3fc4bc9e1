// The client-ID window: the client IDs of every second from `before` seconds before to `after`
// seconds after the current local second, kept as a set that slides with the clock.
//
// Contains() gives exactly the answer of ValidateTimeToken(keys, token, after, before, now,
// double hashing) - the same inclusive window of naive local seconds, the same exact-match
// rule - but as a lookup: each second's client ID is computed once, when it enters the window.
// Refused and accepted tokens cost the same. Seconds that the clock moved on since the last call
// are added on the caller's thread, nearest to the current second first, looking for the token
// after each step; a jump that leaves the whole window (a clock reset) costs one full rebuild,
// shared by all callers.
//
// StartBuilding() fills the window around a given second on a background thread, a short step
// at a time, so that start-up is not delayed; the storage is made on that
// thread too. A Contains() during the build finds a token as soon as its second is in, and
// otherwise finishes the build itself. The background thread never reads the clock.
// Thread-safe: all state is behind one lock. Memory: 16 bytes per second of the window (the
// first 8 bytes of its client ID as a fingerprint, and the second) plus a table of 4-byte
// indices of twice the window's size or more (see MemoryBytes()). A fingerprint that matches is
// confirmed by computing that second's client ID anew, so the answer stays exact; only a token
// that is (almost surely) a real client ID pays for that.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "auth/sha256_time_auth.h"
#include "platform/clock.h"

namespace rostermark {

// The seconds from 1970-01-01 00:00:00 to value, by plain calendar arithmetic (no time zone,
// every day 86400 seconds); milliseconds are dropped.
std::int64_t NaiveSecond(const platform::LocalDateTime& value);

class ClientIdWindow {
 public:
  // REQUIRES: after >= -before and after + before < 2^31 - 1.
  ClientIdWindow(TimeAuthKeys keys, std::int32_t after, std::int32_t before);
  ~ClientIdWindow();  // stops and joins the background build
  ClientIdWindow(const ClientIdWindow&) = delete;
  ClientIdWindow& operator=(const ClientIdWindow&) = delete;

  // Fills the window around the naive second `center` on a background thread. At most once.
  void StartBuilding(std::int64_t center);

  // True iff token is the client ID of a second within the window around now.
  bool Contains(std::string_view token, const platform::LocalDateTime& now);

  // Bytes held for the window's digests, seconds and index table.
  std::size_t MemoryBytes() const;

 private:
  using Digest = std::array<unsigned char, 32>;
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr std::int64_t kNoSecond = INT64_MIN;

  // All members below the lock are guarded by mutex_.
  bool FindLocked(std::string_view token, std::uint64_t fingerprint, std::int64_t low,
                  std::int64_t high) const;
  std::string ClientIdOf(std::int64_t second) const;
  bool CoversLocked(std::int64_t center) const;
  // Adds up to limit missing seconds of the window around center, nearest to center first.
  void ExtendLocked(std::int64_t center, std::int64_t limit);
  void PutLocked(std::int64_t second);
  std::size_t HomeOf(std::uint64_t fingerprint) const;
  void InsertIndexLocked(std::uint32_t slot);
  void EraseIndexLocked(std::uint32_t slot);
  void Build(std::stop_token stop, std::int64_t center);

  const TimeAuthKeys keys_;
  const std::int64_t after_;
  const std::int64_t before_;
  const std::size_t size_;  // seconds in the window: after + before + 1

  mutable std::mutex mutex_;
  // Slot s % size_ holds the client ID fingerprint of second s: fingerprints_[slot] is valid
  // iff seconds_[slot] != kNoSecond, whether or not that second is still in the window.
  std::vector<std::uint64_t> fingerprints_;
  std::vector<std::int64_t> seconds_;
  // Open addressing with linear probing over slot numbers, keyed by the slot's fingerprint.
  std::vector<std::uint32_t> index_;
  std::size_t index_mask_ = 0;
  // Every second of [low_, high_] sits in its slot; empty when high_ < low_.
  std::int64_t low_ = 0;
  std::int64_t high_ = -1;

  std::jthread builder_;  // last member: joined before the state it uses goes away
};

}  // namespace rostermark
