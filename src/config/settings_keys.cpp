/*
 * Holds the catalogue of settings as data: for each INI section, its keys with a kind, a help text
 * and, where they have them, a default and a lower bound. Nothing here opens a file or applies a
 * value; accessors such as GetToolTimeLimit do that with constants of their own, so a changed key
 * or default has to be changed in both places. The settings file and the secrets file are
 * described by separate functions, and a caller that wants both must call both.
 */
#include "config/settings_keys.h"

namespace rostermark {

// The table is built on the first call and shared by later ones; the language runs a local
// static's initialisation once even when threads arrive together. The reference stays valid until
// statics are destroyed at exit, so callers need no copy. Rows are filled by position, so a field
// inserted into or moved within the section or key type changes what the values here mean.
const std::vector<SettingsSection>& SettingsSections() {
  // In each key row the third value is true exactly where the kind is "integer". A nullopt as
  // fourth value means no default, which differs from the "" of AllowFrom, a default that is
  // empty. A fifth value of 1 goes with accessors that replace anything smaller by the default, as
  // GetMaxSessions does. PortNumber has no such bound because GetPortNumber returns any number as
  // written, and FirebirdPort has neither default nor bound since GetFirebirdPort gives nullopt
  // outside its range.
  static const std::vector<SettingsSection> kSections = {
      {"Settings",
       "The service and its calls.",
       false,
       {
           {"PortNumber", "integer", true, "8080", std::nullopt,
            "TCP port of the HTTP server, 1 to 65535. Read at start and at each reload; with "
            "another value the service runs but does not listen, and --check-config says why."},
           {"LocalNumber", "text", false, std::nullopt, std::nullopt,
            "The site's number. Every database method needs it (without it they fail and say "
            "so), uploads carry it in their file names, and without CustomPassword its digits "
            "seed the derived administrator password."},
           {"FirebirdPort", "integer", true, std::nullopt, std::nullopt,
            "TCP port of the local Firebird server, 1 to 65535, when it is not the one the "
            "installation's own firebird.conf names (RemoteServicePort; Debian: "
            "/etc/firebird/3.0/firebird.conf). Without it, that port, else 3050."},
           {"CustomPassword", "text", false, std::nullopt, std::nullopt,
            "The Firebird administrator (SYSDBA) password, used as it stands; keep the file "
            "readable by its owner only. Without it the password comes from the sibling "
            "utility's stored value, the secrets file or Debian's SYSDBA.password."},
           {"BackupTimeoutSeconds", "integer", true, "86400", 1,
            "Seconds each gbak run of a backup may take before it is ended and the call fails."},
           {"MaintenanceTimeoutSeconds", "integer", true, "86400", 1,
            "Seconds a sweep or a validation (gfix) may take."},
           {"HeaderTimeoutSeconds", "integer", true, "60", 1,
            "Seconds the header read of GetSweepInterval (gstat -header) may take."},
           {"ToolTimeoutSeconds", "integer", true, "600", 1,
            "Seconds the other gfix runs (shutdown, online, forced writes, sweep interval) may "
            "take."},
           {"MaxSessions", "integer", true, "100000", 1,
            "The most REST sessions held at once. Read at start."},
           {"MaxConnections", "integer", true, "16384", 1,
            "The most HTTP connections open at once. Read at start and at each reload."},
           {"MaxConnectionsPerAddress", "integer", true, "512", 1,
            "The most HTTP connections open at once from one address. Read at start and at each "
            "reload."},
           {"RequestHeaderTimeoutSeconds", "integer", true, "20", 1,
            "Seconds a caller has to send a request's header before the connection is closed. "
            "Read at start and at each reload."},
           {"ServiceWaitSeconds", "integer", true, "120", 1,
            "Seconds that Start, Stop and Restart wait for the Firebird service while it is "
            "starting or stopping before they give up and say so."},
           {"SupportCAFile", "path", false, std::nullopt, std::nullopt,
            "A PEM file of further certificates trusted for the support server (a private "
            "support server's own CA), beside the system's. Without it, the system's alone."},
           {"SupportTimeoutSeconds", "integer", true, "90", 1,
            "Seconds an upload waits for data from the support server each time before it gives "
            "up."},
       }},
      {"Locale",
       "Date and time formats of the time tokens, log lines and pages, in the Windows picture "
       "syntax (M/d/yyyy, h:mm:ss tt, dd.MM.yyyy, HH:mm:ss). Clients that compute client IDs "
       "need the same formats.",
       false,
       {
           {"ShortDateFormat", "picture", false, "M/d/yyyy", std::nullopt, "The date."},
           {"LongTimeFormat", "picture", false, "h:mm:ss tt", std::nullopt, "The time of day."},
       }},
      {"Drives",
       "Drive letters for DriveInfo, one line each: letter=folder. A letter without a line is no "
       "drive; without the section, C is /.",
       true,
       {
           {"C", "folder", false, "/", std::nullopt, "Drive C."},
       }},
      {"Services",
       "Service names as callers know them = the systemd unit or init script that runs them; a "
       "name without a line is used as it stands. systemd is used where it runs; "
       "ROSTERMARK_SERVICE_MANAGER=systemd or lsb in the environment forces one, and "
       "ROSTERMARK_INIT_DIR replaces /etc/init.d.",
       true,
       {
           {"FirebirdServerFirebird 2.5", "unit", false, "firebird3.0", std::nullopt,
            "The Firebird server that Start, Stop and Restart drive: Debian's unit."},
       }},
      {"Monitoring",
       "The status page (/status, /status.json), the metrics (/metrics) and the operation "
       "journal.",
       false,
       {
           {"AllowFrom", "list", false, "", std::nullopt,
            "Remote callers that may read the status page and the metrics: comma-separated IPv4 "
            "and IPv6 addresses and CIDR networks (192.0.2.10, 10.0.0.0/8, fd00::/8). Empty: "
            "callers on the machine itself only. When the secrets file sets MetricsToken, remote "
            "callers must also send it as \"Authorization: Bearer <token>\"."},
           {"BackupMaxAgeHours", "integer", true, "26", 1,
            "A database whose last good backup is older than this many hours is marked on the "
            "status page."},
           {"JournalRotateKB", "integer", true, "10240", 1,
            "The operation journal is rotated to .journal.1 when it would grow past this many "
            "kilobytes; the latest backup records of each database are carried over."},
       }},
  };
  // Drives and Services, the sections flagged true, take keys chosen by the administrator, so
  // their single row is a sample and not the full set. GetServiceUnitName accepts any service name
  // as a key and, without a line for it, returns that name rather than the listed firebird3.0.
  return kSections;
}

// Uses the same row layout for the secrets file. Code that walks SettingsSections() does not meet
// these keys. The accessors find the section through platform::kSecretsSection, so the name
// written here has to agree with that constant.
const SettingsSection& SecretsSection() {
  // No row has a default or a lower bound. GetSupportAccount throws when SupportHost, SupportUser
  // or SupportPassword is empty, whereas an unset MetricsToken is a normal case that
  // GetMetricsToken reports as an empty string.
  static const SettingsSection kSecrets = {
      "Secrets",
      "Secret values. The service refuses the file while group or others may read or write it "
      "(chmod 600). The package makes it at its first installation with two fresh salts; "
      "changed salts count from the next start.",
      false,
      {
          {"LeadingSalt", "text", false, std::nullopt, std::nullopt,
           "The client-ID salt put before the SID: 32 printable ASCII characters, the same in "
           "every client. Without both salts no client ID is accepted."},
          {"TrailingSalt", "text", false, std::nullopt, std::nullopt,
           "The client-ID salt put after the SID: 31 printable ASCII characters."},
          {"SupportHost", "text", false, std::nullopt, std::nullopt,
           "The support server of SendDatabaseHome: a host name, optionally with :port, reached "
           "over verified HTTPS. SendDatabaseHome fails without it and the account."},
          {"SupportUser", "text", false, std::nullopt, std::nullopt,
           "The account on the support server (sent as Basic credentials)."},
          {"SupportPassword", "text", false, std::nullopt, std::nullopt, "Its password."},
          {"DefaultSysdbaPassword", "text", false, std::nullopt, std::nullopt,
           "The Firebird administrator password used with LocalNumber 0."},
          {"PasswordAlphabet", "text", false, std::nullopt, std::nullopt,
           "The 105-character alphabet from which the administrator password of any other "
           "LocalNumber is derived; without it none is derived."},
          {"SysdbaPassPhrase", "text", false, std::nullopt, std::nullopt,
           "The pass phrase of the sibling utility's stored administrator password."},
          {"MetricsToken", "text", false, std::nullopt, std::nullopt,
           "A token that remote readers of the status page and the metrics must send. Without "
           "it, none is asked for."},
      }};
  // The object holds key names and help texts only; the secret values themselves are never loaded
  // into it.
  return kSecrets;
}

}  // namespace rostermark
