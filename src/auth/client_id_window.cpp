#include "auth/client_id_window.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace rostermark {
namespace {

// Seconds added per step: the background build lets go of the lock after each step, and a
// caller looks for its token after each step.
// At a few microseconds per second, a step holds the lock for well under a millisecond. (The
// build keeps the normal priority: a lower one would let it sleep while holding the lock.)
constexpr std::int64_t kChunk = 64;

// Candidates are always 64 lower-case hexadecimal characters, so nothing else can match.
bool ParseLowerHex(std::string_view token, std::array<unsigned char, 32>& out) {
  if (token.size() != 64) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < 32; ++i) {
    const int high = nibble(token[2 * i]);
    const int low = nibble(token[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return true;
}

// The first 8 bytes of a client ID's digest.
std::uint64_t FingerprintOf(const std::array<unsigned char, 32>& digest) {
  std::uint64_t fingerprint = 0;
  std::memcpy(&fingerprint, digest.data(), sizeof fingerprint);
  return fingerprint;
}

std::size_t IndexCapacity(std::size_t seconds) {
  std::size_t capacity = 16;
  while (capacity < seconds * 2) capacity *= 2;
  return capacity;
}

}  // namespace

std::int64_t NaiveSecond(const platform::LocalDateTime& value) {
  using namespace std::chrono;
  const sys_days date{year{value.year} / value.month / value.day};
  return static_cast<std::int64_t>(date.time_since_epoch().count()) * 86400 + value.hour * 3600LL +
         value.minute * 60LL + value.second;
}

ClientIdWindow::ClientIdWindow(TimeAuthKeys keys, std::int32_t after, std::int32_t before)
    : keys_(std::move(keys)),
      after_(after),
      before_(before),
      size_(after_ + before_ < 0 ? 0 : static_cast<std::size_t>(after_ + before_ + 1)) {}

ClientIdWindow::~ClientIdWindow() = default;

void ClientIdWindow::StartBuilding(std::int64_t center) {
  {
    std::lock_guard lock(mutex_);
    if (builder_.joinable() || size_ == 0) return;
  }
  builder_ = std::jthread([this, center](std::stop_token stop) { Build(stop, center); });
}

bool ClientIdWindow::Contains(std::string_view token, const platform::LocalDateTime& now) {
  Digest digest;
  if (size_ == 0 || !ParseLowerHex(token, digest)) return false;
  const std::uint64_t fingerprint = FingerprintOf(digest);
  const std::int64_t center = NaiveSecond(now);
  std::lock_guard lock(mutex_);
  for (;;) {
    if (FindLocked(token, fingerprint, center - before_, center + after_)) return true;
    if (CoversLocked(center)) return false;
    ExtendLocked(center, kChunk);
  }
}

std::size_t ClientIdWindow::MemoryBytes() const {
  std::lock_guard lock(mutex_);
  return fingerprints_.capacity() * sizeof(std::uint64_t) +
         seconds_.capacity() * sizeof(std::int64_t) + index_.capacity() * sizeof(std::uint32_t);
}

bool ClientIdWindow::FindLocked(std::string_view token, std::uint64_t fingerprint, std::int64_t low,
                                std::int64_t high) const {
  if (index_.empty()) return false;
  for (std::size_t i = HomeOf(fingerprint); index_[i] != kEmpty; i = (i + 1) & index_mask_) {
    const std::uint32_t slot = index_[i];
    if (fingerprints_[slot] == fingerprint && seconds_[slot] >= low && seconds_[slot] <= high &&
        ClientIdOf(seconds_[slot]) == token) {
      return true;
    }
  }
  return false;
}

std::string ClientIdWindow::ClientIdOf(std::int64_t second) const {
  const platform::LocalDateTime value =
      platform::AddSeconds(platform::LocalDateTime{1970, 1, 1, 0, 0, 0, 0}, second);
  return SaltedHash(keys_, TimeToken(keys_, value));
}

bool ClientIdWindow::CoversLocked(std::int64_t center) const {
  return low_ <= center - before_ && high_ >= center + after_;
}

void ClientIdWindow::ExtendLocked(std::int64_t center, std::int64_t limit) {
  if (index_.empty()) {  // first use: the storage is made on the thread that fills it
    fingerprints_.assign(size_, 0);
    seconds_.assign(size_, kNoSecond);
    index_.assign(IndexCapacity(size_), kEmpty);
    index_mask_ = index_.size() - 1;
  }
  const std::int64_t first = center - before_;
  const std::int64_t last = center + after_;
  // The second the window grows from: the current one, or the nearest end when the window
  // does not hold it.
  const std::int64_t anchor = std::clamp(center, first, last);
  if (high_ < low_ || high_ < first || low_ > last) {
    low_ = anchor;
    high_ = anchor - 1;
  } else {
    low_ = std::max(low_, first);
    high_ = std::min(high_, last);
  }
  for (; limit > 0 && (low_ > first || high_ < last); --limit) {
    const bool up = high_ < last && (low_ <= first || high_ + 1 - anchor <= anchor - (low_ - 1));
    if (up) {
      PutLocked(++high_);
    } else {
      PutLocked(--low_);
    }
  }
}

void ClientIdWindow::PutLocked(std::int64_t second) {
  const auto size = static_cast<std::int64_t>(size_);
  const auto slot = static_cast<std::uint32_t>(((second % size) + size) % size);
  if (seconds_[slot] == second) return;  // still there from an earlier window
  if (seconds_[slot] != kNoSecond) EraseIndexLocked(slot);
  Digest digest;
  ParseLowerHex(ClientIdOf(second), digest);
  fingerprints_[slot] = FingerprintOf(digest);
  seconds_[slot] = second;
  InsertIndexLocked(slot);
}

std::size_t ClientIdWindow::HomeOf(std::uint64_t fingerprint) const {
  // The digests are SHA-256 outputs of secret-salted texts: their first bytes are uniform.
  return static_cast<std::size_t>(fingerprint) & index_mask_;
}

void ClientIdWindow::InsertIndexLocked(std::uint32_t slot) {
  std::size_t i = HomeOf(fingerprints_[slot]);
  while (index_[i] != kEmpty) i = (i + 1) & index_mask_;
  index_[i] = slot;
}

void ClientIdWindow::EraseIndexLocked(std::uint32_t slot) {
  std::size_t i = HomeOf(fingerprints_[slot]);
  while (index_[i] != slot) i = (i + 1) & index_mask_;
  // Backward-shift deletion: pull later entries of the run into the hole when their home
  // position does not lie cyclically between the hole and themselves.
  for (;;) {
    index_[i] = kEmpty;
    std::size_t j = i;
    for (;;) {
      j = (j + 1) & index_mask_;
      if (index_[j] == kEmpty) return;
      const std::size_t home = HomeOf(fingerprints_[index_[j]]);
      const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (!stays) {
        index_[i] = index_[j];
        i = j;
        break;
      }
    }
  }
}

void ClientIdWindow::Build(std::stop_token stop, std::int64_t center) {
  while (!stop.stop_requested()) {
    std::lock_guard lock(mutex_);
    if (CoversLocked(center)) break;
    ExtendLocked(center, kChunk);
  }
}

}  // namespace rostermark
