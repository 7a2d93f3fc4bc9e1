/*
 * Loads the salts and locale formats once and answers client-ID checks from a window of
 * precomputed IDs. After construction either keys_ and window_ are both set, or both are empty and
 * problem_ holds the reason; the accessors therefore test keys_ before they use either.
 */
#include "auth/client_id_check.h"

#include "auth/client_id_window.h"
#include "config/settings.h"
#include "platform/error.h"
#include "platform/secrets_file.h"

namespace rostermark {
namespace {

bool IsPrintableAscii(std::string_view text) {
  for (const char c : text) {
    // Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or unsigned (above
    // 0x7E).
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

std::string ReadSalt(const platform::Env& env, const platform::IniFile& secrets, const char* key,
                     std::size_t length) {
  std::string salt = secrets.ReadString(platform::kSecretsSection, key, "");
  // An absent key reads as the empty default, so absent and empty salts get the same message.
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

}  // namespace

ClientIdKeys::ClientIdKeys(const platform::Env& env, const platform::LocalDateTime& now) {
  // OpenSSL registers its clean-up at exit during its first digest. Digesting once before any
  // object is complete makes that clean-up run after the destructor of an object of static
  // storage (exit handlers run in reverse order), so that no build is still digesting then.
  static const bool digested = [] {
    SaltedHash(TimeAuthKeys{}, "");
    return true;
  }();
  (void)digested;
  try {
    const platform::IniFile secrets = platform::OpenSecretsFile(env);
    TimeAuthKeys keys;
    keys.leading_salt = ReadSalt(env, secrets, "LeadingSalt", kLeadingSaltLength);
    keys.trailing_salt = ReadSalt(env, secrets, "TrailingSalt", kTrailingSaltLength);
    keys.formats = GetLocaleFormats(env);
    // The window takes its own copy of the keys, so it must be made before they are moved away
    // below. It spans 50000 + 50000 + 1 = 100001 seconds.
    window_ =
        std::make_unique<ClientIdWindow>(keys, kClientIdWindowSeconds, kClientIdWindowSeconds);
    keys_ = std::move(keys);
    window_->StartBuilding(NaiveSecond(now));
  } catch (const Exception& e) {
    keys_.reset();
    window_.reset();
    problem_ = "Client IDs cannot be checked: " + e.Message();
  }
}

// Defined here because unique_ptr needs the complete ClientIdWindow to delete it, and the header
// only declares that class.
ClientIdKeys::~ClientIdKeys() = default;

const TimeAuthKeys& ClientIdKeys::StartupTimeAuthKeys() const {
  if (!keys_) throw Exception(problem_);
  return *keys_;
}

bool ClientIdKeys::ClientIdAccepted(std::string_view clid,
                                    const platform::LocalDateTime& now) const {
  if (!keys_) throw Exception(problem_);
  // Right even while the background build is running: Contains extends the window itself until it
  // finds the ID or covers the whole range. Both ends count, so an ID 50000 seconds away passes
  // and one 50001 away does not.
  return window_->Contains(clid, now);
}

void ClientIdKeys::RequireClientId(std::string_view clid,
                                   const platform::LocalDateTime& now) const {
  if (!ClientIdAccepted(clid, now)) throw Exception("Invalid Client ID");
}

}  // namespace rostermark
