// SessionTable: the sessions of one shard of the session manager, by key and in order of last
// use.
//
// Built for a table that is full most of the time (callers that never send their identifier back
// open a session per call, and each one opened ends the least recently used): the entries sit in
// one array, linked in order of use, and the keys in a second array of slots (open addressing,
// linear probing, at most half full), so that finding, adding and ending an entry each touch a
// few cache lines and allocate nothing once the arrays have grown to the shard's peak.
// Not synchronised: the owner serialises every call.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace rostermark {
class TServerMonitor;
}

namespace rostermark::rest {

class SessionTable {
 public:
  using Clock = std::chrono::steady_clock;

  struct Entry {
    std::uint64_t key = 0;
    Clock::time_point last_used;
    std::shared_ptr<TServerMonitor> monitor;
  };

  // Adds key as the most recently used entry; false, and nothing changed, when key is there.
  bool Add(std::uint64_t key, Clock::time_point now, std::shared_ptr<TServerMonitor> monitor);
  // The entry of key, made the most recently used with last_used = now; nullptr when absent.
  // The pointer is good until the next call that changes the table.
  const Entry* Use(std::uint64_t key, Clock::time_point now);
  // The least recently used entry, nullptr when the table is empty; good as Use's.
  const Entry* Oldest() const;
  // Ends the least recently used entry (its monitor is let go). REQUIRES: not empty.
  void EndOldest();
  void Clear();
  std::size_t Size() const { return size_; }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  struct Node {
    Entry entry;
    std::uint32_t older = kNone;  // free nodes: the next free node
    std::uint32_t newer = kNone;
  };
  struct Slot {
    std::uint32_t node = kNone;  // kNone: empty
    std::uint32_t hash = 0;      // of the node's key, so moving slots needs no node
  };

  static std::uint32_t Hash(std::uint64_t key);
  // The slot holding key, or kNone.
  std::uint32_t FindSlot(std::uint64_t key, std::uint32_t hash) const;
  // Empties the slot and moves later slots of its run back, so every key stays reachable.
  void EraseSlot(std::uint32_t slot);
  void Grow();
  void Unlink(std::uint32_t node);
  void LinkNewest(std::uint32_t node);

  std::vector<Node> nodes_;
  std::vector<Slot> slots_;  // a power of two in size, or empty
  std::uint32_t free_ = kNone;
  std::uint32_t oldest_ = kNone;
  std::uint32_t newest_ = kNone;
  std::size_t size_ = 0;
};

}  // namespace rostermark::rest
