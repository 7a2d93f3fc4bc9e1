#include "platform/sha256.h"

#include <openssl/evp.h>

#include "platform/error.h"

namespace rostermark::platform {
namespace {

// Fetched once: an implicit fetch on every digest costs more than the digest of a short text.
const EVP_MD* Sha256Method() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) throw Exception("SHA-256 is not available");
  return md;
}

}  // namespace

Sha256Digest Sha256(std::string_view bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, Sha256Method(), nullptr) !=
          1 ||
      length != digest.size()) {
    throw Exception("SHA-256 digest failed");
  }
  return digest;
}

}  // namespace rostermark::platform
