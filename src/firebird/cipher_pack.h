// The cipher pack's routines, for the administrator password a sibling utility stores: Base64,
// the key generator from a pass phrase, and the CBC string cipher with 64-bit blocks.
//
// They follow no published standard; the behaviour is fixed by the stored values the utility
// writes (byte for byte). Pure functions of their arguments; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rostermark::cipher {

using Key128 = std::array<std::uint8_t, 16>;
using Block64 = std::array<std::uint8_t, 8>;

// Standard alphabet with "=" padding, no line breaks. Decoding throws Exception
// "Invalid Base64 Character" for a character outside the alphabet, a misplaced "=", or a
// length that is not a multiple of 4.
std::string Base64Encode(std::string_view bytes);
std::string Base64Decode(std::string_view text);

// The 16-byte key from a pass phrase (its bytes as they stand).
Key128 KeyFromPassPhrase(std::string_view pass_phrase);

// The 128-bit block function behind the key generator (8 rounds); exposed for its test vector.
std::array<std::uint8_t, 16> EncryptBlock128(const Key128& key,
                                             const std::array<std::uint8_t, 16>& block);

// The string cipher's block function under key: encryption and decryption alike XOR the block
// with this key-dependent value.
Block64 BlockMask(const Key128& key);

// The stored form of text: Base64 of the IV block (masked) and the CBC blocks, the last one
// holding the count of its text bytes in byte 7.
std::string EncryptString(std::string_view text, const Key128& key, const Block64& iv);

// The text of a stored form. Throws Exception "Invalid Base64 Character" (see Base64Decode) or
// "Invalid file format" (fewer than 16 bytes, or a final count above 7). Bytes after the last
// whole block are ignored. The bytes are returned as they are (not checked as UTF-8).
std::string DecryptString(std::string_view stored, const Key128& key);

// DecryptString after the Base64 step: the decoded bytes.
std::string DecryptBlocks(std::string_view bytes, const Key128& key);

}  // namespace rostermark::cipher
