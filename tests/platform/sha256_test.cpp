// The host's SHA-256 against published test vectors and digests made by another implementation:
// the same on both builds, whatever the backend.
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace rostermark::platform {
namespace {

std::string Hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

TEST(Sha256, KnownDigests) {
  std::string every_byte(1 << 20, '\0');  // 1 MiB of 0, 1, ... 255, 0, 1, ...
  for (std::size_t i = 0; i < every_byte.size(); ++i) every_byte[i] = static_cast<char>(i & 0xFF);
  const struct {
    const char* name;
    std::string bytes;
    const char* digest;
  } cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Two blocks: the padding does not fit behind 56 bytes.
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"one zero byte", std::string(1, '\0'),
       "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
      {"a million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"1 MiB of every byte", every_byte,
       "fbbab289f7f94b25736c58be46a994c441fd02552cc6022352e3d86d2fab7c83"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(Sha256(c.bytes)), c.digest) << c.name;
}

}  // namespace
}  // namespace rostermark::platform
