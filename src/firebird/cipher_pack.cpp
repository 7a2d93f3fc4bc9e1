/*
 * Turns text into an encrypted Base64 string and back, and derives 128-bit keys from pass phrases.
 * EncryptString and DecryptBlocks share an 8-byte mask that BlockMask computes from the key; each
 * block is XORed with that mask and with the stored block before it, so the same XOR undoes itself
 * on the way back. KeyFromPassPhrase stirs a phrase into a state with Mix and then uses that state
 * as the key of EncryptBlock128, which takes its round keys from RoundKeys. No state outlives a
 * call, and malformed input ends in an Exception.
 */
#include "firebird/cipher_pack.h"

#include "platform/error.h"

namespace rostermark::cipher {

namespace {

using Word = std::uint32_t;

// The first 64 words of the fractional part of pi in hexadecimal: the key schedule's initial
// P-array (the first 18) and the key generator's initial accumulator (all 64, as bytes).
constexpr Word kPi[64] = {
    0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344, 0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89,
    0x452821E6, 0x38D01377, 0xBE5466CF, 0x34E90C6C, 0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917,
    0x9216D5D9, 0x8979FB1B, 0xD1310BA6, 0x98DFB5AC, 0x2FFD72DB, 0xD01ADFB7, 0xB8E1AFED, 0x6A267E96,
    0xBA7C9045, 0xF12C7F99, 0x24A19947, 0xB3916CF7, 0x0801F2E2, 0x858EFC16, 0x636920D8, 0x71574E69,
    0xA458FEA3, 0xF4933D7E, 0x0D95748F, 0x728EB658, 0x718BCD58, 0x82154AEE, 0x7B54A41D, 0xC25A59B5,
    0x9C30D539, 0x2AF26013, 0xC5D1B023, 0x286085F0, 0xCA417918, 0xB8DB38EF, 0x8E79DCB0, 0x603A180E,
    0x6C9E0E8B, 0xB01E8A3E, 0xD71577C1, 0xBD314B27, 0x78AF2FDA, 0x55605C60, 0xE65525F3, 0xAA55AB94,
    0x57489862, 0x63E81440, 0x55CA396A, 0x2AAB10B6, 0xB4CC5C34, 0x1141E8CE, 0xA15486AF, 0x7C72E993,
};

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte widens to Word before its shift, so a top byte of 0x80 or more never lands in the sign
// bit of an int.
Word LoadLe(const std::uint8_t* p) {
  return Word{p[0]} | Word{p[1]} << 8 | Word{p[2]} << 16 | Word{p[3]} << 24;
}

void StoreLe(Word w, std::uint8_t* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(w >> (8 * i));
}

// Eight add-and-shift steps over (a, b, c, d); step 7 mixes in d rather than c.
void Mix(Word& a, Word& b, Word& c, Word& d) {
  // The four references must name distinct variables, and the sums rely on Word wrapping modulo
  // 2^32.
  a += d, d += a, a ^= a >> 7;
  b += a, a += b, b ^= b << 13;
  c += b, b += c, c ^= c >> 17;
  d += c, c += d, d ^= d << 9;
  a += d, d += a, a ^= a >> 3;
  b += a, a += b, b ^= b << 7;
  c += b, b += c, c ^= d >> 15;
  d += c, c += d, d ^= d << 11;
}

// Tied to RoundKeys, which stores 16 words (two salts times eight) whatever this says: a smaller
// value would let it write past its array.
constexpr int kRounds = 8;

std::array<Word, 2 * kRounds> RoundKeys(const Key128& key) {
  const Word k[4] = {LoadLe(&key[0]), LoadLe(&key[4]), LoadLe(&key[8]), LoadLe(&key[12])};
  constexpr int kShift[8] = {11, 2, 8, 16, 10, 4, 8, 9};
  std::array<Word, 2 * kRounds> list{};
  std::size_t n = 0;
  for (const Word salt : {Word{0x55555555}, Word{0xAAAAAAAA}}) {
    Word w[8] = {k[0], salt, k[1], salt, k[2], salt, k[3], salt};
    for (int round = 0; round < 8; ++round) {
      for (int j = 0; j < 8; ++j) {
        // Neighbours wrap around the eight words: at j = 7, w[7] takes w[0] >> 9, then w[2] grows
        // by w[7] and w[0] by w[1]. The order matters, as later steps read words changed by
        // earlier ones.
        const Word next = w[(j + 1) % 8];
        w[j] ^= (j % 2 == 0) ? next << kShift[j] : next >> kShift[j];
        w[(j + 3) % 8] += w[j];
        w[(j + 1) % 8] += w[(j + 2) % 8];
      }
    }
    for (const Word word : w) list[n++] = word;
  }
  return list;
}

// The search stops before the array's closing NUL, so a NUL character gives -1 like other
// characters outside the alphabet, '=' included.
int Decode64(char c) {
  for (int i = 0; i < 64; ++i) {
    if (kAlphabet[i] == c) return i;
  }
  return -1;
}

[[noreturn]] void BadBase64() { throw Exception("Invalid Base64 Character"); }

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    Word v = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      v = v << 8 | (k < n ? static_cast<std::uint8_t>(bytes[i + k]) : 0u);
    }
    // n bytes give n + 1 digits, and '=' fills the rest: "A" (0x41) makes v = 0x410000, digits 16
    // and 16, hence "QQ==".
    for (std::size_t k = 0; k < 4; ++k) {
      out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return out;
}

std::string Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) BadBase64();
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::size_t pad = 0;
    Word v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      int digit = 0;
      if (c == '=') {
        // Padding may stand only in the last two places of the last group; a digit after it is
        // refused below. "QQ==" has pad = 2 and yields one byte.
        if (!last || k < 2) BadBase64();
        ++pad;
      } else {
        if (pad > 0 || (digit = Decode64(c)) < 0) BadBase64();
      }
      v = v << 6 | static_cast<Word>(digit);
    }
    for (std::size_t k = 0; k < 3 - pad; ++k) out += static_cast<char>((v >> (16 - 8 * k)) & 255);
  }
  return out;
}

std::array<std::uint8_t, 16> EncryptBlock128(const Key128& key,
                                             const std::array<std::uint8_t, 16>& block) {
  const auto rk = RoundKeys(key);
  // The first half of the block goes to r and the second to l. Each round replaces l by the old r,
  // and r by the old l XORed with the mixed words.
  Word r[2] = {LoadLe(&block[0]), LoadLe(&block[4])};
  Word l[2] = {LoadLe(&block[8]), LoadLe(&block[12])};
  for (int round = 0; round < kRounds; ++round) {
    Word a = r[0], b = rk[2 * round], c = r[1], d = rk[2 * round + 1];
    Mix(a, b, c, d);
    std::swap(a, c);
    std::swap(b, d);
    Mix(a, b, c, d);
    const Word new_r[2] = {l[0] ^ a ^ b, l[1] ^ c ^ d};
    l[0] = r[0];
    l[1] = r[1];
    r[0] = new_r[0];
    r[1] = new_r[1];
  }
  std::array<std::uint8_t, 16> out{};
  // l is written where r was read, so the same rounds with the round key pairs in reverse order
  // would restore the block.
  StoreLe(l[0], &out[0]);
  StoreLe(l[1], &out[4]);
  StoreLe(r[0], &out[8]);
  StoreLe(r[1], &out[12]);
  return out;
}

Key128 KeyFromPassPhrase(std::string_view pass_phrase) {
  std::array<std::uint8_t, 256> acc{};
  for (std::size_t i = 0; i < 64; ++i) {
    for (std::size_t k = 0; k < 4; ++k)
      acc[4 * i + k] = static_cast<std::uint8_t>(kPi[i] >> (24 - 8 * k));
  }
  std::size_t acc_pos = 0;
  Key128 state;
  state.fill(0x55);
  std::size_t state_pos = 0;
  auto absorb = [&](std::uint8_t x) {
    // Each byte goes both into the 256-byte ring and into the first half of state; every eighth
    // byte triggers the mixing below.
    acc[acc_pos] ^= x;
    acc_pos = (acc_pos + 1) % acc.size();
    state[state_pos++] ^= x;
    if (state_pos < 8) return;
    // The words are loaded in reverse order but stored from a onwards, so the next eight bytes
    // fall on the half that the last eight did not touch directly.
    Word a = LoadLe(&state[12]), b = LoadLe(&state[8]), c = LoadLe(&state[4]),
         d = LoadLe(&state[0]);
    for (int i = 0; i < 4; ++i) Mix(a, b, c, d);
    StoreLe(a, &state[0]);
    StoreLe(b, &state[4]);
    StoreLe(c, &state[8]);
    StoreLe(d, &state[12]);
    state_pos = 0;
  };
  for (const char c : pass_phrase) absorb(static_cast<std::uint8_t>(c));
  absorb(0x01);
  // Zeros complete the group, so the last bytes are always mixed in: 3 phrase bytes plus the 0x01
  // need 4 zeros, while 7 plus the 0x01 fill a group and a whole one of zeros follows.
  const std::size_t zeros = state_pos == 0 ? 8 : 8 - state_pos;
  for (std::size_t i = 0; i < zeros; ++i) absorb(0);

  std::array<std::uint8_t, 16> first{};
  std::copy(acc.begin(), acc.begin() + 16, first.begin());
  const auto digest = EncryptBlock128(state, first);
  Key128 key;
  std::copy(digest.begin(), digest.end(), key.begin());
  return key;
}

Block64 BlockMask(const Key128& key) {
  Word p[18];
  for (int i = 0; i < 18; ++i) {
    Word k = 0;
    // The 18 words need 72 bytes, so the 16 key bytes repeat; p[16] and p[17] use the first two
    // key words again.
    for (int j = 0; j < 4; ++j) k = k << 8 | key[(4 * i + j) % 16];
    p[i] = kPi[i] ^ k;
  }
  // The block function XORs with the even and the odd P words; the key schedule's chained
  // encryptions of a zero block refill P two words at a time. (The S-boxes never reach the
  // result, so they are not computed.)
  auto mask = [&p](Word& even, Word& odd) {
    even = odd = 0;
    for (int i = 0; i < 18; i += 2) {
      even ^= p[i];
      odd ^= p[i + 1];
    }
  };
  // block carries over from pair to pair, and the mask is recomputed each time because the pair
  // just replaced changes it.
  Word block[2] = {0, 0};
  for (int i = 0; i < 18; i += 2) {
    Word even, odd;
    mask(even, odd);
    block[0] ^= even;
    block[1] ^= odd;
    p[i] = block[0];
    p[i + 1] = block[1];
  }
  Word even, odd;
  mask(even, odd);
  Block64 out{};
  StoreLe(even, &out[0]);
  StoreLe(odd, &out[4]);
  return out;
}

std::string EncryptString(std::string_view text, const Key128& key, const Block64& iv) {
  const Block64 mask = BlockMask(key);
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(iv[i] ^ mask[i]);
  std::size_t pos = 0;
  const std::size_t tail = text.size() % 8;
  while (true) {
    std::array<std::uint8_t, 8> plain{};
    // The final block is always written, even when tail is 0: 10 bytes become a full block and one
    // holding 2 bytes, 8 bytes a full block and one holding none.
    const bool final = text.size() - pos == tail;
    const std::size_t n = final ? tail : 8;
    for (std::size_t i = 0; i < n; ++i) plain[i] = static_cast<std::uint8_t>(text[pos + i]);
    // tail is at most 7, so the last byte is free to hold the count that DecryptBlocks reads.
    if (final) plain[7] = static_cast<std::uint8_t>(tail);
    // Taken before the loop appends, so prev stays on the previous stored block while out grows.
    const std::size_t prev = out.size() - 8;
    for (int i = 0; i < 8; ++i) {
      out += static_cast<char>(plain[i] ^ static_cast<std::uint8_t>(out[prev + i]) ^ mask[i]);
    }
    if (final) break;
    pos += 8;
  }
  return Base64Encode(out);
}

std::string DecryptString(std::string_view stored, const Key128& key) {
  return DecryptBlocks(Base64Decode(stored), key);
}

std::string DecryptBlocks(std::string_view bytes, const Key128& key) {
  // The shortest output of EncryptString, for an empty text, is two blocks: the masked iv and the
  // final block.
  if (bytes.size() < 16) throw Exception("Invalid file format");
  const Block64 mask = BlockMask(key);
  const std::size_t blocks = bytes.size() / 8;
  std::string text;
  // Block 0 is used only as the predecessor of block 1, which is why no iv has to be passed in.
  for (std::size_t b = 1; b < blocks; ++b) {
    std::array<std::uint8_t, 8> plain{};
    for (std::size_t i = 0; i < 8; ++i) {
      plain[i] = static_cast<std::uint8_t>(bytes[8 * b + i]) ^ mask[i] ^
                 static_cast<std::uint8_t>(bytes[8 * (b - 1) + i]);
    }
    if (b + 1 < blocks) {
      text.append(reinterpret_cast<const char*>(plain.data()), 8);
    } else {
      // A count above 7 cannot come from EncryptString; refusing it also keeps the append within
      // the data bytes of plain.
      if (plain[7] > 7) throw Exception("Invalid file format");
      text.append(reinterpret_cast<const char*>(plain.data()), plain[7]);
    }
  }
  return text;
}

}  // namespace rostermark::cipher
