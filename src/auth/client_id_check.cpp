#include "auth/client_id_check.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include "auth/client_id_window.h"
#include "config/settings.h"
#include "platform/error.h"
#include "platform/secrets_file.h"

namespace rostermark {
namespace {

struct TimeAuthState {
  std::optional<TimeAuthKeys> keys;
  std::string problem;
  std::unique_ptr<ClientIdWindow> window;
};

// Written by InitTimeAuth before any request thread starts; only read afterwards (the window
// guards its own state).
std::unique_ptr<TimeAuthState> g_state;

bool IsPrintableAscii(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

std::string ReadSalt(const platform::Env& env, const platform::IniFile& secrets, const char* key,
                     std::size_t length) {
  std::string salt = secrets.ReadString(platform::kSecretsSection, key, "");
  if (salt.empty()) {
    throw Exception(std::string(key) + " is missing from section " + platform::kSecretsSection +
                    " of the secrets file " + platform::SecretsFileName(env));
  }
  if (salt.size() != length || !IsPrintableAscii(salt)) {
    throw Exception(std::string(key) + " in the secrets file " + platform::SecretsFileName(env) +
                    " must be " + std::to_string(length) + " printable ASCII characters");
  }
  return salt;
}

// Stops a build still running before OpenSSL cleans up at exit: exit handlers run in reverse
// order of registration, and OpenSSL registers its own during its first digest.
void StopAtExit() { g_state.reset(); }

const TimeAuthState& State() {
  if (!g_state) throw Exception("Client IDs cannot be checked: the keys were not read");
  return *g_state;
}

}  // namespace

void InitTimeAuth(const platform::Env& env, const platform::LocalDateTime& now) {
  static const bool exit_handler = [] {
    SaltedHash(TimeAuthKeys{}, "");
    return std::atexit(StopAtExit) == 0;
  }();
  (void)exit_handler;
  g_state.reset();  // joins a build still running from an earlier call
  auto state = std::make_unique<TimeAuthState>();
  try {
    const platform::IniFile secrets = platform::OpenSecretsFile(env);
    TimeAuthKeys keys;
    keys.leading_salt = ReadSalt(env, secrets, "LeadingSalt", kLeadingSaltLength);
    keys.trailing_salt = ReadSalt(env, secrets, "TrailingSalt", kTrailingSaltLength);
    keys.formats = GetLocaleFormats(env);
    state->window =
        std::make_unique<ClientIdWindow>(keys, kClientIdWindowSeconds, kClientIdWindowSeconds);
    state->keys = std::move(keys);
    state->window->StartBuilding(NaiveSecond(now));
  } catch (const Exception& e) {
    state->keys.reset();
    state->window.reset();
    state->problem = "Client IDs cannot be checked: " + e.Message();
  }
  g_state = std::move(state);
}

std::string TimeAuthProblem() {
  return g_state ? g_state->problem : "Client IDs cannot be checked: the keys were not read";
}

const TimeAuthKeys& StartupTimeAuthKeys() {
  const TimeAuthState& state = State();
  if (!state.keys) throw Exception(state.problem);
  return *state.keys;
}

bool ClientIdAccepted(std::string_view clid, const platform::LocalDateTime& now) {
  const TimeAuthState& state = State();
  if (!state.keys) throw Exception(state.problem);
  return state.window->Contains(clid, now);
}

void RequireClientId(std::string_view clid, const platform::LocalDateTime& now) {
  if (!ClientIdAccepted(clid, now)) throw Exception("Invalid Client ID");
}

}  // namespace rostermark
