// SHA-256 digests: OpenSSL's on Linux, the system's BCrypt provider on Windows. Pure apart from
// the provider, which is made once; safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace rostermark::platform {

inline constexpr std::size_t kSha256Bytes = 32;
using Sha256Digest = std::array<unsigned char, kSha256Bytes>;

// The SHA-256 digest of the bytes (any length, none included). Throws Exception when the host
// offers no SHA-256 or the digest fails.
Sha256Digest Sha256(std::string_view bytes);

}  // namespace rostermark::platform
