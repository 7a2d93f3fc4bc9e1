#include "platform/sha256.h"

#include <windows.h>

// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <limits>
#include <string>

#include "platform/error.h"

namespace rostermark::platform {
namespace {

[[noreturn]] void Fail(const char* step, NTSTATUS status) {
  throw Exception(std::string("SHA-256 digest failed (") + step + ": status " +
                  std::to_string(static_cast<unsigned long>(status)) + ")");
}

// The provider, opened once and kept for the process (Windows 7 has no pseudo-handles).
BCRYPT_ALG_HANDLE Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    const NTSTATUS status =
        BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (status < 0) Fail("no provider", status);
    return opened;
  }();
  return provider;
}

// Destroys the hash object however the digest ends.
struct HashObject {
  BCRYPT_HASH_HANDLE handle = nullptr;
  HashObject() = default;
  HashObject(const HashObject&) = delete;
  HashObject& operator=(const HashObject&) = delete;
  ~HashObject() {
    if (handle != nullptr) BCryptDestroyHash(handle);
  }
};

}  // namespace

Sha256Digest Sha256(std::string_view bytes) {
  HashObject hash;
  // No object buffer: the provider keeps the state itself (Windows 7 and later).
  NTSTATUS status = BCryptCreateHash(Provider(), &hash.handle, nullptr, 0, nullptr, 0, 0);
  if (status < 0) Fail("create", status);
  // BCryptHashData takes a ULONG length: larger inputs go in parts.
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    const ULONG part = static_cast<ULONG>(
        left < std::numeric_limits<ULONG>::max() ? left : std::numeric_limits<ULONG>::max());
    status = BCryptHashData(hash.handle, const_cast<PUCHAR>(data), part, 0);
    if (status < 0) Fail("data", status);
    data += part;
    left -= part;
  }
  Sha256Digest digest{};
  status = BCryptFinishHash(hash.handle, digest.data(), static_cast<ULONG>(digest.size()), 0);
  if (status < 0) Fail("finish", status);
  return digest;
}

}  // namespace rostermark::platform
