// The service's client-ID and SID keys, fixed when the object is made, and the client-ID test.
//
// ClientIdKeys reads the salts (section "Secrets" of the secrets file, "LeadingSalt" of 32 and
// "TrailingSalt" of 31 printable ASCII characters) and the locale formats of the settings file
// once, when it is made, and starts building the client-ID window in the background. When the
// salts cannot be used (file missing or readable by others, salt missing or malformed) the
// failure is kept, and every later use of the keys throws Exception with its reason: no client
// ID and no SID is accepted or issued without both salts.
// The composition root makes one object at start-up and hands it to whoever checks client IDs
// or issues SIDs (the web module, the session table, every TServerMonitor); it must outlive
// them. Tests make their own. Safe on any thread; the destructor stops and joins the build.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "auth/sha256_time_auth.h"
#include "platform/clock.h"
#include "platform/env.h"

namespace rostermark {

class ClientIdWindow;

// Seconds before and after the current second within which a client ID is accepted.
inline constexpr std::int32_t kClientIdWindowSeconds = 50000;

class ClientIdKeys {
 public:
  // Reads the keys and starts the window's build around the local second of now. Never throws.
  // The secrets and settings files are env's.
  ClientIdKeys(const platform::Env& env, const platform::LocalDateTime& now);
  ~ClientIdKeys();
  ClientIdKeys(const ClientIdKeys&) = delete;
  ClientIdKeys& operator=(const ClientIdKeys&) = delete;

  // Empty when the keys are usable, else the reason why not (for the start-up log).
  const std::string& TimeAuthProblem() const { return problem_; }

  // The keys. Throws Exception with the reason when they are unusable.
  const TimeAuthKeys& StartupTimeAuthKeys() const;

  // True iff clid is the client ID of a second within kClientIdWindowSeconds of now, the
  // current local time (ValidateTimeToken with double hashing, answered by the window). Throws
  // Exception when the keys are unusable.
  bool ClientIdAccepted(std::string_view clid, const platform::LocalDateTime& now) const;

  // Admission of the maintenance methods: returns when ClientIdAccepted(clid, now), else throws
  // Exception "Invalid Client ID" (or the keys' reason).
  void RequireClientId(std::string_view clid, const platform::LocalDateTime& now) const;

 private:
  std::optional<TimeAuthKeys> keys_;
  std::string problem_;
  std::unique_ptr<ClientIdWindow> window_;  // guards its own state
};

}  // namespace rostermark
