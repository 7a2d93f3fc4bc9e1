// Env: the one seam between the program and the host, for everything that tests must control.
//
// Production passes RealEnv(); a test derives its own (usually from RealEnv's class, overriding
// one member) and passes that to the object under test. Code below the composition root never
// reaches the host's clock, file-system figures or event log any other way, and there are no
// process-wide test hooks. A new facility that tests must steer becomes a member here, not a
// global. Implementations are safe on any thread; the objects outlive every user (RealEnv lives for
// the whole program).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/clock.h"
#include "platform/file_locations.h"
#include "platform/host_variables.h"

namespace rostermark::platform {

class Env {
 public:
  virtual ~Env() = default;

  // The local wall clock (dates in names, tokens, log lines).
  virtual LocalDateTime Now() const = 0;

  // A monotonic clock for expiries and waits.
  virtual std::chrono::steady_clock::time_point Monotonic() const = 0;

  // The wall clock as a point in universal time (journal records, metrics, backup ages).
  virtual std::chrono::system_clock::time_point SystemNow() const = 0;

  // Bytes free for unprivileged users on the file system holding folder; nullopt when it
  // cannot be read (missing folder, no access).
  virtual std::optional<std::int64_t> FreeBytes(const std::string& folder) const = 0;

  // The environment variables the program interprets (platform/host_variables.h).
  virtual const HostVariables& Variables() const = 0;

  // The folder of the kernel's process file system, without a trailing '/' ("/proc"): where the
  // memory figures, the mount table and this process's own status are read.
  virtual std::string ProcRoot() const = 0;

  // Writes one event-log entry: type error (level 1), warning (2) or information (4), as
  // config/event_log.h names them; the message as it is. Never throws.
  virtual void WriteEvent(std::int32_t level, std::string_view message) const = 0;

  // Where the program's files live (platform/file_locations.h); Files().program is the
  // program's own full path. The only way the program learns either.
  virtual const FileLocations& Files() const = 0;
};

// The host as it is.
class RealHostEnv : public Env {
 public:
  // Reads the process's environment variables, once; files are the program's file locations
  // (all empty: none known, as for a test's host that sets none).
  explicit RealHostEnv(FileLocations files = {});

  LocalDateTime Now() const override;
  std::chrono::steady_clock::time_point Monotonic() const override;
  std::chrono::system_clock::time_point SystemNow() const override;
  std::optional<std::int64_t> FreeBytes(const std::string& folder) const override;
  const HostVariables& Variables() const override { return variables_; }
  std::string ProcRoot() const override { return "/proc"; }
  // To the journal under the event source's name, or the debug line on standard error
  // (platform/host_event_log.h), dated by this object's clock.
  void WriteEvent(std::int32_t level, std::string_view message) const override;

  // Names the event source (the journal's identifier of the entries); empty, as made: every
  // entry is the debug line. REQUIRES: before the object is shared with other threads.
  void SetEventSource(std::string name) { event_source_ = std::move(name); }
  const FileLocations& Files() const override { return files_; }

 private:
  HostVariables variables_;
  std::string event_source_;
  FileLocations files_;
};

// The one real host of the program, made on first use; its files are those of the running
// executable (LocateFiles of ResolveOwnExecutable()). Throws Exception when the executable's path
// cannot be read (the next call tries again): the composition root calls it first, before any
// other thread starts.
const Env& RealEnv();

// Names the event source of RealEnv()'s entries (RealHostEnv::SetEventSource). REQUIRES: called
// by the composition root at start-up, before any other thread runs.
void SetEventSourceName(std::string name);

}  // namespace rostermark::platform
