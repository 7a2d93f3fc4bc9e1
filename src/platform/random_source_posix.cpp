/*
 * Fills buffers from getrandom and registers a handler that runs in forked children.
 */
#include "platform/random_source.h"

#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/error.h"

namespace rostermark::platform {

void FillFromRandomSource(unsigned char* out, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = getrandom(out + filled, size - filled, 0);
    if (got < 0) {
      // A signal came before any byte was delivered; filled is unchanged, so the same request is
      // repeated.
      if (errno == EINTR) continue;
      throw Exception(std::string("The random source failed: ") + std::strerror(errno));
    }
    // getrandom may deliver less than was asked for; the loop fetches the rest.
    filled += static_cast<std::size_t>(got);
  }
}

void CallInForkedChildren(void (*forget)()) { pthread_atfork(nullptr, nullptr, forget); }

}  // namespace rostermark::platform
