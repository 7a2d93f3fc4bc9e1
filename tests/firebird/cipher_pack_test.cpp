/*
 * Checks the string cipher against fixed vectors from the bottom up: the block function, the key
 * and mask made from a pass phrase, then whole stored values in both directions. Encryption takes
 * its IV as an argument, so stored texts can be reproduced exactly once the IV they share is
 * known. Damaged values must end in one of two exact messages.
 */
#include "firebird/cipher_pack.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"

namespace rostermark::cipher {
namespace {

template <std::size_t N>
std::string Hex(const std::array<std::uint8_t, N>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The decrypted text is dropped: only the message matters, and a damaged value that is accepted
// shows up as "(no error)" in the comparison.
std::string MessageOf(const std::string& stored, const Key128& key) {
  try {
    DecryptString(stored, key);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

constexpr char kPassPhrase[] = "Test passphrs!";

TEST(CipherPack, BlockFunctionOfTheKeyGenerator) {
  EXPECT_EQ(Hex(EncryptBlock128(Key128{}, {})), "535682DCA99B48D41B9C7D19D0D2B383");
}

TEST(CipherPack, KeyAndMaskFromThePassPhrase) {
  const Key128 key = KeyFromPassPhrase(kPassPhrase);
  EXPECT_EQ(Hex(key), "E34923CB7D87E8992FF1EFC7E439581E");
  EXPECT_EQ(Hex(BlockMask(key)), "B65DFC8ABD8160F3");
}

TEST(CipherPack, StoredValuesOfKnownTexts) {
  const Key128 key = KeyFromPassPhrase(kPassPhrase);
  // Seven characters give 16 stored bytes, the IV block included, but eight give 24: the final
  // block must leave room for its count, so "12345678" spills into another block.
  const struct {
    std::string text;
    std::string stored;
  } cases[] = {
      {"", "MYvuijpXcvOH1hIAh9YSAA=="},
      {"a", "MYvuijpXcvPm1hIAh9YSAQ=="},
      {"masterkey", "MYhajmjJnpOgr1K12gU0ZATjhm7rIJuF"},
      {"1234567", "MYvuijpXcvO25CE0suAlBw=="},
      {"12345678", "MYvuijpXcvO25CE0suAlOAC53b4PYUXL"},
      {"a much longer password of 40 characters!",
       "MYvuijpXcvPm9n915L4ybD/F5JorHyL++utvf+T6YmIqlqfFeRhq8O6qODuh63kiWPfEsRxqGdE="},
  };
  // All vectors share one IV: recover it from the first stored block.
  const std::string first = Base64Decode(cases[0].stored).substr(0, 8);
  // The first stored block is the IV XORed with the key's mask, so a second XOR with the mask
  // gives the IV back.
  const Block64 mask = BlockMask(key);
  Block64 iv{};
  for (int i = 0; i < 8; ++i) iv[i] = static_cast<std::uint8_t>(first[i]) ^ mask[i];
  for (const auto& c : cases) {
    EXPECT_EQ(DecryptString(c.stored, key), c.text);
    EXPECT_EQ(EncryptString(c.text, key, iv), c.stored) << c.text;
  }
  // Four more Base64 characters add three bytes, less than a block of eight; such a tail is
  // ignored.
  EXPECT_EQ(DecryptString("MYaqwohFqdEnu6Z88zQ5QZRbqq3nMEgXILRH", key), "masterkey");
}

TEST(CipherPack, DamagedValuesAreRejected) {
  const Key128 key = KeyFromPassPhrase(kPassPhrase);
  const struct {
    std::string stored;
    std::string message;
  } cases[] = {
      {"QUJD", "Invalid file format"},
      {"AAAAAAAAAAA=", "Invalid file format"},
      {"", "Invalid file format"},
      {"MYvuijpXcvPqt2F0 4qR5ZSXqnf5fJRmX", "Invalid Base64 Character"},
      {"MYhajmjJnpOgr1K12gU0ZATjhm7rIJuF\r\n", "Invalid Base64 Character"},
      {"!MYhajmjJnpOgr1K12gU0ZATjhm7rIJuF", "Invalid Base64 Character"},
      {"abc!", "Invalid Base64 Character"},
      {"MY=vijpXcvPqt2F04qR5ZSXqnf5fJRmX", "Invalid Base64 Character"},
      // A final count above 7 (a value written under another key) is damage, not text.
      {"AAAAAAAAAAAAAAAAAAAAAA==", "Invalid file format"},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageOf(c.stored, key), c.message) << c.stored;
}

}  // namespace
}  // namespace rostermark::cipher
