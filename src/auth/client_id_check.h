// The service's client-ID and SID keys, fixed at start-up, and the client-ID test.
//
// InitTimeAuth(env, now) reads the salts (section "Secrets" of env's secrets file, "LeadingSalt"
// of 32 and "TrailingSalt" of 31 printable ASCII characters) and the locale formats of its
// settings file once, and starts building the client-ID window in the background. When the salts
// cannot be used (file missing or readable by others, salt missing or malformed) the failure is
// kept, and every later use of the keys throws Exception with its reason: no client ID and no SID
// is accepted or issued without both salts.
// REQUIRES: InitTimeAuth runs before the threads that use the keys start (tests may call it
// again while no such thread runs). Everything else is safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "auth/sha256_time_auth.h"
#include "platform/clock.h"
#include "platform/env.h"

namespace rostermark {

// Seconds before and after the current second within which a client ID is accepted.
inline constexpr std::int32_t kClientIdWindowSeconds = 50000;

// Reads the keys and starts the window's build around the local second of now. Never throws.
void InitTimeAuth(const platform::Env& env, const platform::LocalDateTime& now);

// Empty when the keys are usable, else the reason why not (for the start-up log).
std::string TimeAuthProblem();

// The start-up keys. Throws Exception with the reason when they are unusable.
const TimeAuthKeys& StartupTimeAuthKeys();

// True iff clid is the client ID of a second within kClientIdWindowSeconds of now, the current
// local time (ValidateTimeToken with double hashing, answered by the window). Throws Exception
// when the keys are unusable.
bool ClientIdAccepted(std::string_view clid, const platform::LocalDateTime& now);

// Admission of the maintenance methods: returns when ClientIdAccepted(clid, now), else throws
// Exception "Invalid Client ID" (or the keys' reason).
void RequireClientId(std::string_view clid, const platform::LocalDateTime& now);

}  // namespace rostermark
