// The cipher pack on arbitrary bytes: Base64 and the string cipher decode anything without
// fault, and encoding then decoding gives the input back (aborts otherwise).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "firebird/cipher_pack.h"
#include "platform/error.h"

using namespace rostermark::cipher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const Key128 key = KeyFromPassPhrase("fuzzing pass phrase");
  try {
    volatile std::size_t sink = Base64Decode(input).size();
    sink = sink + DecryptString(input, key).size();
    (void)sink;
  } catch (const rostermark::Exception&) {
  }
  if (Base64Decode(Base64Encode(input)) != input) std::abort();
  Block64 iv{};
  for (std::size_t i = 0; i < iv.size() && i < size; ++i) iv[i] = data[i];
  if (DecryptString(EncryptString(input, key, iv), key) != input) std::abort();
  return 0;
}
