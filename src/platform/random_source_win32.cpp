/*
 * Fills the buffer from the system's generator in parts, because BCryptGenRandom takes its length
 * as a ULONG, which is narrower than size_t on 64-bit Windows.
 */
#include "platform/random_source.h"

#include <windows.h>

// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <limits>
#include <string>

#include "platform/error.h"

namespace rostermark::platform {

void FillFromRandomSource(unsigned char* out, std::size_t size) {
  while (size > 0) {
    const ULONG part = static_cast<ULONG>(
        size < std::numeric_limits<ULONG>::max() ? size : std::numeric_limits<ULONG>::max());
    // A null algorithm handle is accepted only together with this flag.
    const NTSTATUS status = BCryptGenRandom(nullptr, out, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // NTSTATUS marks warnings and errors by a negative value.
    if (status < 0) {
      throw Exception("The random source failed: status " +
                      std::to_string(static_cast<unsigned long>(status)));
    }
    out += part;
    size -= part;
  }
}

// Windows processes are never forked.
void CallInForkedChildren(void (*)()) {}

}  // namespace rostermark::platform
