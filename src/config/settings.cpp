/*
 * Turns the text of the settings file into typed values, one accessor per setting or group. Each
 * call goes through OpenSettingsFile, whose one watched reader is shared by the whole process, and
 * then applies its own rule for unusable input: a default, an empty result, nullopt or an
 * exception. The support account comes from the secrets file instead, and the sibling utility's
 * path is built from the host's file locations without opening anything.
 */
#include "config/settings.h"

#include "platform/error.h"
#include "platform/secrets_file.h"
#include "platform/watched_ini_file.h"

namespace rostermark {
namespace {
constexpr char kSection[] = "Settings";
constexpr std::int32_t kDefaultSupportTimeout = 90;
}  // namespace

std::string GetSettingsFileName(const platform::Env& env) { return env.Files().settings; }

// The settings file is read again only when it has changed since it was last read: reading it
// at every access let a large file cost every call its reading.
platform::IniFile OpenSettingsFile(const platform::Env& env) {
  // One reader serves all callers and threads; being static, it is made once, on the first call.
  // The path is passed anew each time, so it follows the env given.
  static platform::WatchedIniFile settings;
  return settings.Read(GetSettingsFileName(env));
}

std::int32_t GetPortNumber(const platform::Env& env) {
  // No range is applied, unlike in GetFirebirdPort: 0 or 70000 reaches the caller as written.
  return OpenSettingsFile(env).ReadInteger(kSection, "PortNumber", kDefaultPortNumber);
}

std::optional<std::int32_t> GetFirebirdPort(const platform::Env& env) {
  std::int32_t port = 0;
  const std::string text = OpenSettingsFile(env).ReadString(kSection, "FirebirdPort", "");
  // The parse must come first, as it fills port for the range tests. "3050" gives 3050; an empty
  // text, "abc" or "70000" gives nullopt.
  if (!platform::ParseIniInteger(text, port) || port < 1 || port > 65535) return std::nullopt;
  return port;
}

std::string GetLocalNumber(const platform::Env& env) {
  const std::string path = GetSettingsFileName(env);
  // The "" fallback makes an absent key and an empty value the same case, so one test covers both.
  std::string value = OpenSettingsFile(env).ReadString(kSection, "LocalNumber", "");
  if (value.empty()) throw Exception("LocalNumber not specifed in " + path);
  return value;
}

std::string GetCustomPassword(const platform::Env& env) {
  return OpenSettingsFile(env).ReadString(kSection, "CustomPassword", "");
}

std::string ExposedCustomPasswordWarning(const platform::Env& env) {
  const std::string path = GetSettingsFileName(env);
  // The permissions are tested first, so the password is looked up only for a file that others can
  // open. The message names the path and never the password.
  if (!platform::OpenToOthers(path)) return {};
  if (GetCustomPassword(env).empty()) return {};
  return "CustomPassword in " + path +
         " is readable by users other than its owner; make the file readable by its owner only "
         "(chmod 600)";
}

std::chrono::seconds GetToolTimeLimit(const platform::Env& env, ToolRun run) {
  struct Limit {
    const char* key;
    std::int32_t seconds;
  };
  // Rows stand in the order of the ToolRun enumerators, because the enumerator's number is the
  // index: kHeader is 2 and picks HeaderTimeoutSeconds with 60. A new or moved enumerator needs
  // its row at the same position.
  static constexpr Limit kLimits[] = {{"BackupTimeoutSeconds", 86400},
                                      {"MaintenanceTimeoutSeconds", 86400},
                                      {"HeaderTimeoutSeconds", 60},
                                      {"ToolTimeoutSeconds", 600}};
  const Limit& limit = kLimits[static_cast<int>(run)];
  const std::int32_t value = OpenSettingsFile(env).ReadInteger(kSection, limit.key, limit.seconds);
  return std::chrono::seconds(value >= 1 ? value : limit.seconds);
}

std::int32_t GetMaxSessions(const platform::Env& env) {
  constexpr std::int32_t kDefault = 100000;
  const std::int32_t value = OpenSettingsFile(env).ReadInteger(kSection, "MaxSessions", kDefault);
  // Zero means neither "none" nor "no limit": MaxSessions=0 gives 100000.
  return value >= 1 ? value : kDefault;
}

ConnectionSettings GetConnectionSettings(const platform::Env& env) {
  // All three limits are read from this one IniFile, so an edit of the file between the reads
  // cannot mix old and new values.
  const platform::IniFile file = OpenSettingsFile(env);
  const auto read = [&](const char* key, std::int32_t fallback) {
    const std::int32_t value = file.ReadInteger(kSection, key, fallback);
    return value >= 1 ? value : fallback;
  };
  return {read("MaxConnections", 16384), read("MaxConnectionsPerAddress", 512),
          std::chrono::seconds(read("RequestHeaderTimeoutSeconds", 20))};
}

std::string SysdbaIniFolder(const platform::Env& env) { return env.Files().sibling; }

std::string SysdbaIniPath(const platform::Env& env) {
  std::string folder = SysdbaIniFolder(env);
  // Must precede pop_back, which is undefined on an empty string. Otherwise the folder has to end
  // in '/', since its last character is dropped unseen: "/opt/" becomes "/opt" and then
  // "/opt/RostermarkUtils_.ini".
  if (folder.empty()) return "";  // a host that knows none of the program's files
  folder.pop_back();              // the trailing '/'
  return folder + "/" + SysdbaIniFileName;
}

std::int32_t GetServiceWaitSeconds(const platform::Env& env) {
  const std::int32_t seconds =
      OpenSettingsFile(env).ReadInteger(kSection, "ServiceWaitSeconds", kDefaultServiceWaitSeconds);
  return seconds < 1 ? kDefaultServiceWaitSeconds : seconds;
}

std::string GetServiceUnitName(const platform::Env& env, const std::string& service_name) {
  // The service name is both the key and the fallback, so an unmapped service keeps its own name.
  return OpenSettingsFile(env).ReadString("Services", service_name, service_name);
}

platform::LocaleFormats GetLocaleFormats(const platform::Env& env) {
  return platform::ReadLocaleFormats(OpenSettingsFile(env));
}

std::string GetSupportCAFile(const platform::Env& env) {
  return OpenSettingsFile(env).ReadString(kSection, "SupportCAFile", "");
}

std::int32_t GetSupportTimeoutSeconds(const platform::Env& env) {
  const std::int32_t seconds =
      OpenSettingsFile(env).ReadInteger(kSection, "SupportTimeoutSeconds", kDefaultSupportTimeout);
  return seconds > 0 ? seconds : kDefaultSupportTimeout;
}

SupportAccount GetSupportAccount(const platform::Env& env) {
  const platform::IniFile secrets = platform::OpenSecretsFile(env);
  // Treats an empty value like a missing key. The calls below run in the order host, user,
  // password, so the exception names the first one lacking, and no partly filled account is
  // returned.
  auto required = [&secrets, &env](const char* key) {
    std::string value = secrets.ReadString(platform::kSecretsSection, key, "");
    if (value.empty()) {
      throw Exception(std::string(key) + " not specified in " + platform::SecretsFileName(env));
    }
    return value;
  };
  SupportAccount account;
  account.host = required("SupportHost");
  account.user = required("SupportUser");
  account.password = required("SupportPassword");
  return account;
}

}  // namespace rostermark
