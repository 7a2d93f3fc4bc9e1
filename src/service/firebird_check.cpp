/*
 * Examines the local Firebird in steps that build on each other: installation, tools, port,
 * password, aliases, then a logon and the backup folder for each alias. Without an installation, a
 * password or an alias list the later steps have nothing to work with, so the check returns there.
 * A server that does not answer stops it only before the logons, so that the password and the
 * aliases are still reported. Exceptions from the Firebird helpers are caught at the step that
 * raised them and become report lines.
 */
#include "service/firebird_check.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "firebird/alias_file.h"
#include "firebird/firebird_folder.h"
#include "firebird/firebird_utils.h"
#include "firebird/password_source.h"
#include "firebird/server_config.h"
#include "platform/error.h"
#include "platform/registry_file.h"
#include "platform/unique_fd.h"

namespace rostermark {

namespace {

// Applies to each address in turn: a host name with two addresses that both stay silent takes up
// to six seconds.
constexpr int kConnectTimeoutMs = 3000;

// Keeps a tool's output to one report line. Leading line breaks are skipped first, so
// "\n\nbad\nmore" gives "bad"; text without a break is returned whole, and empty text stays empty.
std::string FirstLine(std::string_view text) {
  while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
  return std::string(text.substr(0, text.find_first_of("\r\n")));
}

// True iff something accepts a TCP connection on host:port within the time-out.
bool Answers(const char* host, std::int32_t port) {
  // The family stays AF_UNSPEC, so localhost may resolve to both IPv6 and IPv4 addresses and a
  // server listening on just one of them is still found.
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool answered = false;
  for (const addrinfo* at = found; at != nullptr && !answered; at = at->ai_next) {
    const platform::UniqueFd fd(
        socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol));
    if (fd.get() < 0) continue;
    // A non-blocking connect can succeed at once, notably on the local host; then there is nothing
    // to wait for.
    if (connect(fd.get(), at->ai_addr, at->ai_addrlen) == 0) {
      answered = true;
      break;
    }
    // Any other error is an immediate failure of this address, so the next one is tried.
    if (errno != EINPROGRESS) continue;
    pollfd wait{fd.get(), POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof(error);
    // A socket also becomes ready when its connection fails, so poll alone proves nothing;
    // SO_ERROR must be 0 as well. A time-out (poll returns 0) or a poll error (-1) counts as no
    // answer.
    answered = poll(&wait, 1, kConnectTimeoutMs) == 1 &&
               getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  // The loop is left by break or by its condition, never by return, so that the address list is
  // freed here.
  freeaddrinfo(found);
  return answered;
}

std::string UserName(uid_t uid) {
  // Holds the strings that entry points to; it must live until pw_name has been copied into the
  // returned string.
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* result = nullptr;
  // getpwuid_r returns 0 with a null result for a user without an entry, so both are tested. That
  // case and a failed lookup fall through to a text such as "uid 1234".
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr) {
    return entry.pw_name;
  }
  return "uid " + std::to_string(uid);
}

// What to do about a failed logon, from the tool's words.
std::string LogonAdvice(const platform::Env& env, const std::string& output,
                        const std::string& password_source) {
  // The advice is chosen by fragments of the tool's message, and the first match wins. A change in
  // the tools' wording would lead to the general advice at the end.
  if (output.find("user name and password") != std::string::npos) {
    return "the server refuses the password (" + password_source +
           "): correct that source, or set CustomPassword in " + GetSettingsFileName(env);
  }
  if (output.find("network request") != std::string::npos ||
      output.find("refused") != std::string::npos) {
    return "the server does not answer: start it (systemctl start firebird3.0)";
  }
  // The first letter is left off so that both "Permission" and "permission" match.
  if (output.find("I/O error") != std::string::npos ||
      output.find("ermission") != std::string::npos) {
    return "the server cannot open the file: give it to the server's account (chown "
           "firebird:firebird, chmod 660)";
  }
  return "see Firebird's log (Debian: /var/log/firebird/)";
}

// Whether the server's account (the database file's owner) can write the backup's temporary
// folder "<database folder>/Backup/Temp", or the service can make it so.
void CheckBackupFolder(CheckReport& report, const std::string& alias, const std::string& database) {
  const std::string what = "backup " + alias;
  struct stat db {};
  if (stat(database.c_str(), &db) != 0) return;  // reported by the header check
  // Keeps the final slash: "/data/a.fdb" gives "/data/", and with it "/data/Backup/Temp".
  const std::string folder = database.substr(0, database.rfind('/') + 1);
  const std::string temp = folder + "Backup/Temp";
  const std::string server = UserName(db.st_uid);
  const bool root = geteuid() == 0;
  struct stat info {};
  // The folder does not exist yet, so the question becomes whether the service can create it and
  // whether the server's account could then write to it.
  if (stat(temp.c_str(), &info) != 0) {
    if (access(folder.c_str(), W_OK) != 0) {
      report.Fail(what, "cannot create " + temp + " (" + std::strerror(errno) + "); make " +
                            folder + " writable by the service");
    } else if (root || geteuid() == db.st_uid) {
      report.Ok(what, temp + " will be made for " + server);
    } else {
      report.Fail(what, temp + " would belong to the service's user, which " + server +
                            " (the server's account) cannot write; run the service as root");
    }
    return;
  }
  // Judges by owner, group and mode rather than by access(), which would answer for the user
  // running this check and not for the server. With the database owned by firebird:firebird, a
  // folder of root:firebird with mode 0770 passes by the second test.
  const bool writable = (info.st_uid == db.st_uid && (info.st_mode & S_IWUSR)) ||
                        (info.st_gid == db.st_gid && (info.st_mode & S_IWGRP)) ||
                        (info.st_mode & S_IWOTH);
  if (writable) {
    // Two different reasons for ok: here the server can write already, while in the next branch
    // root is able to change the owner when a backup runs.
    report.Ok(what, temp + " is writable by " + server);
  } else if (root) {
    report.Ok(what, temp + " is handed to " + server + " by the next backup");
  } else {
    report.Fail(what, temp + " is not writable by " + server + " (the server's account); chown " +
                          server + " " + temp);
  }
}

void CheckAlias(CheckReport& report, const platform::Env& env, const std::string& alias,
                const std::string& path, const std::string& local,
                const std::string& custom_password, const std::string& password_source) {
  const std::string what = "alias " + alias;
  try {
    const TFirebirdUtilities engine(env, local, alias, custom_password);
    // A failed logon comes back as a nonzero code with the tool's output, which LogonAdvice needs;
    // whatever is thrown instead goes to the catch below.
    const ToolOutcome logon = engine.CheckServerLogin();
    if (logon.code != 0) {
      report.Fail(what, path + ": " + FirstLine(logon.output) + "; " +
                            LogonAdvice(env, logon.output, password_source));
      return;
    }
    std::int32_t interval = 0;
    engine.GetSweepInterval(interval);
    report.Ok(what, path + ": SYSDBA logged on through the server, header read (sweep interval " +
                        std::to_string(interval) + ")");
  } catch (const Exception& e) {
    report.Fail(what, path + ": " + FirstLine(e.Message()));
    return;
  }
  // Reached only after the logon and the header reading succeeded, so a database that cannot be
  // opened gets one line and no second one about its folder.
  CheckBackupFolder(report, alias, path);
}

}  // namespace

void CheckFirebird(CheckReport& report, const platform::Env& env) {
  // Declared outside the try because each later step needs it.
  FirebirdInstallation fb;
  try {
    fb = FindFirebirdInstallation(env);
  } catch (const Exception& e) {
    report.Fail("firebird", e.Message() +
                                "; install Firebird (Debian: firebird3.0-server), or "
                                "name it in " +
                                platform::RegistryFileName(env.Variables()));
    return;
  }
  report.Ok("firebird",
            fb.layout + " installation, tools in " + fb.bin + ", configuration in " + fb.config);
  // A missing tool does not end the loop, so one run names each tool that has to be installed.
  for (const char* tool : {"gbak", "gfix", "gstat", "isql"}) {
    const std::string path = ToolPath(fb, tool);
    if (access(path.c_str(), X_OK) == 0) {
      report.Ok("tools", path);
    } else {
      report.Fail("tools", path + " cannot be run (" + std::strerror(errno) +
                               "); install Firebird's utilities (Debian: firebird3.0-utils)");
    }
  }
  const ServerPort port = FirebirdServerPort(env, fb);
  // Kept for the end of the function, where it decides whether the logons are worth trying.
  const bool answers = Answers("localhost", port.port);
  if (answers) {
    report.Ok("server",
              "answers on localhost port " + std::to_string(port.port) + " (" + port.source + ")");
  } else {
    report.Fail("server", "nothing answers on localhost port " + std::to_string(port.port) + " (" +
                              port.source +
                              "); start Firebird (systemctl start firebird3.0), or set "
                              "FirebirdPort to the port it listens on");
  }

  const std::string local = OpenSettingsFile(env).ReadString("Settings", "LocalNumber", "");
  const std::string custom = GetCustomPassword(env);
  // A temporary object with an empty alias, made only to get the number as that class presents it,
  // for the password lookup. CheckAlias receives the setting as read, since it builds its own
  // object from it.
  const std::string digits = TFirebirdUtilities(env, local, "", custom).LocalNumber();
  std::string source;
  try {
    // Only the source is kept, for the report and the logon advice; the password itself is not
    // printed.
    source = ResolveSysdbaPassword(env, fb, digits, custom).source;
    report.Ok("password", source);
  } catch (const Exception& e) {
    report.Fail("password", e.Message() + "; set CustomPassword in " + GetSettingsFileName(env) +
                                " (chmod 600) or the secrets the message names");
    return;
  }

  std::vector<std::pair<std::string, std::string>> aliases;
  try {
    aliases = ReadAliases(fb);
  } catch (const Exception& e) {
    // A warning and not a failure, because callers can still name a database by its file path.
    report.Warn("aliases", e.Message() + "; callers must then give database file paths");
    return;
  }
  std::string names;
  for (const auto& [alias, path] : aliases) {
    // The same test guards the logon loop at the end; the two must agree, or the names listed here
    // would differ from the databases checked.
    if (IsSecurityDatabase(fb, path)) continue;
    names += (names.empty() ? "" : ", ") + alias;
  }
  if (names.empty()) {
    report.Warn("aliases", "none in " + fb.config +
                               " but the server's own; add one per database (alias = path) to "
                               "databases.conf, or callers must give file paths");
    return;
  }
  report.Ok("aliases", names + " in " + fb.config);
  if (!answers) return;  // every logon would only repeat that the server does not answer
  for (const auto& [alias, path] : aliases) {
    if (!IsSecurityDatabase(fb, path)) CheckAlias(report, env, alias, path, local, custom, source);
  }
}

}  // namespace rostermark
