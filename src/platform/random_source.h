// The host's cryptographic random source, for secure_random.cpp: the kernel's getrandom on
// Linux, the system's preferred BCrypt generator on Windows. Any thread.
#pragma once

#include <cstddef>

namespace rostermark::platform {

// Fills size bytes at out. Throws Exception when the source fails.
void FillFromRandomSource(unsigned char* out, std::size_t size);

// Has forget called in the child after every fork (nothing to do where there is no fork).
// Called once.
void CallInForkedChildren(void (*forget)());

}  // namespace rostermark::platform
