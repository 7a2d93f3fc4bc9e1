/*
 * Keeps a shard's sessions in one vector of nodes, linked by index in order of use, and finds them
 * through a hash index that stores node numbers. Adding and using a session both look the key up
 * and put its node at the newest end; ending takes the node at the oldest end and chains it on a
 * free list, from which later additions draw before the vector is extended. Links are indices, so
 * they stay right when the vector moves its elements.
 */
#include "rest/session_table.h"

#include <utility>

#include "methods/server_monitor.h"

namespace rostermark::rest {

std::uint32_t SessionTable::Hash(std::uint64_t key) {
  // Keys of one shard share their remainder by the shard count, so the low bits alone would
  // crowd them together: the multiplication spreads every bit into the top half.
  return static_cast<std::uint32_t>((key * 0x9E3779B97F4A7C15ULL) >> 32);
}

// The probe ends because at least half of the slots are empty. Comparing the stored hash first
// means that a node is read only when the full 32 bits agree.
std::uint32_t SessionTable::FindSlot(std::uint64_t key, std::uint32_t hash) const {
  if (slots_.empty()) return kNone;
  const std::uint32_t mask = static_cast<std::uint32_t>(slots_.size() - 1);
  for (std::uint32_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.node == kNone) return kNone;
    if (slot.hash == hash && nodes_[slot.node].entry.key == key) return i;
  }
}

void SessionTable::EraseSlot(std::uint32_t slot) {
  const std::uint32_t mask = static_cast<std::uint32_t>(slots_.size() - 1);
  std::uint32_t hole = slot;
  for (std::uint32_t j = (hole + 1) & mask; slots_[j].node != kNone; j = (j + 1) & mask) {
    // The entry at j may fill the hole unless its home lies after the hole, up to j (cyclically).
    const std::uint32_t home = slots_[j].hash & mask;
    // With 16 slots, a hole at 14 and an entry at j = 1: home 15 stays, since its probe never
    // passes the hole, while home 14 moves, since a search from 14 would stop at the hole.
    const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (stays) continue;
    slots_[hole] = slots_[j];
    hole = j;
  }
  slots_[hole] = Slot{};
}

void SessionTable::Grow() {
  std::vector<Slot> old =
      std::exchange(slots_, std::vector<Slot>(slots_.empty() ? 16 : slots_.size() * 2));
  const std::uint32_t mask = static_cast<std::uint32_t>(slots_.size() - 1);
  for (const Slot& slot : old) {
    if (slot.node == kNone) continue;
    // The keys are already distinct, so the first empty slot will do and no node is read.
    std::uint32_t i = slot.hash & mask;
    while (slots_[i].node != kNone) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void SessionTable::Unlink(std::uint32_t node) {
  Node& n = nodes_[node];
  (n.older == kNone ? oldest_ : nodes_[n.older].newer) = n.newer;
  (n.newer == kNone ? newest_ : nodes_[n.newer].older) = n.older;
}

void SessionTable::LinkNewest(std::uint32_t node) {
  Node& n = nodes_[node];
  n.older = newest_;
  n.newer = kNone;
  (newest_ == kNone ? oldest_ : nodes_[newest_].newer) = node;
  newest_ = node;
}

bool SessionTable::Add(std::uint64_t key, Clock::time_point now,
                       std::shared_ptr<TServerMonitor> monitor) {
  const std::uint32_t hash = Hash(key);
  if (FindSlot(key, hash) != kNone) return false;
  // Nine entries are too many for 16 slots (9 * 2 > 16), eight are not. An empty index has 0
  // slots, so the first entry grows it to 16. The mask below must be taken after this.
  if ((size_ + 1) * 2 > slots_.size()) Grow();
  std::uint32_t node = free_;
  if (node != kNone) {
    free_ = nodes_[node].older;
  } else {
    node = static_cast<std::uint32_t>(nodes_.size());
    nodes_.emplace_back();
  }
  nodes_[node].entry = Entry{key, now, std::move(monitor)};
  LinkNewest(node);
  const std::uint32_t mask = static_cast<std::uint32_t>(slots_.size() - 1);
  std::uint32_t i = hash & mask;
  while (slots_[i].node != kNone) i = (i + 1) & mask;
  slots_[i] = Slot{node, hash};
  ++size_;
  return true;
}

const SessionTable::Entry* SessionTable::Use(std::uint64_t key, Clock::time_point now) {
  const std::uint32_t slot = FindSlot(key, Hash(key));
  if (slot == kNone) return nullptr;
  const std::uint32_t node = slots_[slot].node;
  nodes_[node].entry.last_used = now;
  if (node != newest_) {
    Unlink(node);
    LinkNewest(node);
  }
  return &nodes_[node].entry;
}

const SessionTable::Entry* SessionTable::Oldest() const {
  return oldest_ == kNone ? nullptr : &nodes_[oldest_].entry;
}

void SessionTable::EndOldest() {
  const std::uint32_t node = oldest_;
  Entry& entry = nodes_[node].entry;
  EraseSlot(FindSlot(entry.key, Hash(entry.key)));
  Unlink(node);
  entry.monitor.reset();
  // The free list reuses the link to the older node, so this must come after Unlink, which still
  // reads it.
  nodes_[node].older = free_;
  free_ = node;
  --size_;
}

void SessionTable::Clear() {
  nodes_.clear();
  slots_.clear();
  free_ = oldest_ = newest_ = kNone;
  size_ = 0;
}

}  // namespace rostermark::rest
