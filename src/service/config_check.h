// --check-config: what an administrator runs before (or instead of) starting the service to
// learn whether it can work here. Checks the settings file (every line: unknown keys, junk,
// numbers that do not parse, an empty LocalNumber), each scheduled job (usable with its next
// run, or what leaves it out), the secrets file (mode and salts),
// the Firebird server for real (service/firebird_check.h) and the HTTP port, and prints one line
// per check: "ok", "warning" or "FAIL", what was found, and for a problem what to do.
// The files checked are those of the host given (env.Files()). Runs on the calling thread;
// writes to `out`.
#pragma once

#include <cstdio>

#include "platform/env.h"

namespace rostermark {

// Prints the checks to out; returns the exit code: 0 when nothing failed (warnings allowed),
// else 1.
int CheckConfiguration(const platform::Env& env, std::FILE* out);

}  // namespace rostermark
