// The systemd backend of the service manager (see servicectl/service_manager.h): org.freedesktop.
// systemd1 on the system bus through sd-bus.
#include <systemd/sd-bus.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/system_error.h"
#include "servicectl/service_manager.h"

namespace rostermark::servicectl {
namespace {

constexpr char kDestination[] = "org.freedesktop.systemd1";
constexpr char kManagerPath[] = "/org/freedesktop/systemd1";
constexpr char kManagerInterface[] = "org.freedesktop.systemd1.Manager";
constexpr char kUnitInterface[] = "org.freedesktop.systemd1.Unit";

// Owns an sd_bus_error.
struct BusError {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~BusError() { sd_bus_error_free(&error); }
  sd_bus_error* get() { return &error; }
};

// Owns an sd_bus_message.
struct BusMessage {
  sd_bus_message* message = nullptr;
  ~BusMessage() { sd_bus_message_unref(message); }
};

// The Windows code for a failed call.
int CodeOf(BusError& error, int r) {
  const sd_bus_error* e = error.get();
  if (sd_bus_error_has_name(e, "org.freedesktop.systemd1.NoSuchUnit") ||
      sd_bus_error_has_name(e, "org.freedesktop.systemd1.LoadFailed") ||
      sd_bus_error_has_name(e, SD_BUS_ERROR_INVALID_ARGS)) {
    return platform::kErrorServiceDoesNotExist;
  }
  if (sd_bus_error_has_name(e, "org.freedesktop.systemd1.UnitMasked")) {
    return platform::kErrorServiceDisabled;
  }
  if (sd_bus_error_has_name(e, SD_BUS_ERROR_ACCESS_DENIED) ||
      sd_bus_error_has_name(e, SD_BUS_ERROR_INTERACTIVE_AUTHORIZATION_REQUIRED) || r == -EACCES ||
      r == -EPERM) {
    return platform::kErrorAccessDenied;
  }
  return platform::kErrorExceptionInService;
}

// Only the listed suffixes count, so "my.app" becomes "my.app.service" in OpenService while
// "backup.timer" stays as it is. The size test demands something before the suffix: a bare
// ".service" is not taken for a full unit name.
bool HasUnitSuffix(std::string_view name) {
  static constexpr std::array<std::string_view, 11> kSuffixes = {
      ".service", ".socket", ".target", ".mount", ".automount", ".swap",
      ".timer",   ".path",   ".slice",  ".scope", ".device"};
  return std::any_of(kSuffixes.begin(), kSuffixes.end(), [&](std::string_view s) {
    return name.ends_with(s) && name.size() > s.size();
  });
}

// Holds three names for one unit: the one the caller used, the full unit name that StartUnit and
// StopUnit take, and the object path from which properties are read.
class SystemdService : public ServiceHandle {
 public:
  SystemdService(std::string name, std::string unit, std::string path)
      : name_(std::move(name)), unit_(std::move(unit)), path_(std::move(path)) {}
  const std::string& Name() const override { return name_; }
  const std::string& Unit() const { return unit_; }
  const std::string& Path() const { return path_; }

 private:
  std::string name_;
  std::string unit_;
  std::string path_;
};

class SystemdServiceManager : public ServiceManager {
 public:
  // Takes over the caller's reference to the bus and gives it up in the destructor, which is why
  // copying is deleted: two managers would release one connection twice.
  explicit SystemdServiceManager(sd_bus* bus) : bus_(bus) {}
  ~SystemdServiceManager() override { sd_bus_flush_close_unref(bus_); }
  SystemdServiceManager(const SystemdServiceManager&) = delete;
  SystemdServiceManager& operator=(const SystemdServiceManager&) = delete;

  int OpenService(const std::string& name, std::unique_ptr<ServiceHandle>& service) override {
    if (name.empty()) return platform::kErrorServiceDoesNotExist;
    const std::string unit = HasUnitSuffix(name) ? name : name + ".service";
    std::string path;
    // LoadUnit also succeeds for a unit that has no file; systemd then returns an object whose
    // LoadState is "not-found". Existence is therefore decided by LoadState below, not by this
    // call.
    if (const int code = LoadUnit(unit, path); code != 0) return code;
    std::string load_state;
    if (const int code = UnitString(path, "LoadState", load_state); code != 0) return code;
    if (load_state == "masked") return platform::kErrorServiceDisabled;
    if (load_state != "loaded") return platform::kErrorServiceDoesNotExist;
    service = std::make_unique<SystemdService>(name, unit, path);
    return 0;
  }

  int QueryStatus(ServiceHandle& handle, ServiceStatus& status) override {
    return StatusOf(static_cast<SystemdService&>(handle).Path(), status);
  }

  // The order of the checks decides which refusal the caller sees: a pause sent to a stopped
  // service gives 1062, to a stopping one 1061, and only to a running one 1052. Dependents are
  // looked up last, since that takes several bus calls.
  int Control(ServiceHandle& handle, ServiceControl control) override {
    auto& service = static_cast<SystemdService&>(handle);
    ServiceStatus status;
    if (const int code = StatusOf(service.Path(), status); code != 0) return code;
    if (status == ServiceStatus::kStopped) return platform::kErrorServiceNotActive;
    if (status != ServiceStatus::kRunning) return platform::kErrorServiceCannotAcceptCtrl;
    if (control != ServiceControl::kStop) return platform::kErrorInvalidServiceControl;
    std::vector<std::string> dependents;
    if (const int code = EnumerateActiveDependents(service, dependents); code != 0) return code;
    if (!dependents.empty()) return platform::kErrorDependentServicesRunning;
    return Job("StopUnit", service.Unit());
  }

  int Start(ServiceHandle& handle) override {
    auto& service = static_cast<SystemdService&>(handle);
    ServiceStatus status;
    if (const int code = StatusOf(service.Path(), status); code != 0) return code;
    if (status == ServiceStatus::kRunning) return platform::kErrorServiceAlreadyRunning;
    // What remains here is a pending state. A unit in the "failed" state reads as kStopped in
    // StatusOf, so it can be started again.
    if (status != ServiceStatus::kStopped) return platform::kErrorServiceCannotAcceptCtrl;
    return Job("StartUnit", service.Unit());
  }

  // The active service units among those that require, bind to or want the unit.
  int EnumerateActiveDependents(ServiceHandle& handle, std::vector<std::string>& names) override {
    auto& service = static_cast<SystemdService&>(handle);
    names.clear();
    // These are the reverse sides of Requires=, BindsTo= and Wants=, kept by systemd on the unit
    // depended upon, so no walk over all units is needed.
    for (const char* property : {"RequiredBy", "BoundBy", "WantedBy"}) {
      std::vector<std::string> units;
      if (const int code = UnitStrings(service.Path(), property, units); code != 0) return code;
      for (const auto& unit : units) {
        // Targets want nearly every enabled service; only services depend in the manager's
        // sense.
        if (!unit.ends_with(".service")) continue;
        // A unit that names this one in both Requires= and Wants= turns up under two properties
        // but is listed once.
        if (std::find(names.begin(), names.end(), unit) != names.end()) continue;
        std::string path;
        // A dependent that cannot be loaded or queried is passed over, so that one bad unit does
        // not fail the whole listing. One in a pending state is listed, as only kStopped is left
        // out; it thus also blocks a stop in Control.
        if (LoadUnit(unit, path) != 0) continue;
        ServiceStatus status;
        if (StatusOf(path, status) != 0 || status == ServiceStatus::kStopped) continue;
        names.push_back(unit);
      }
    }
    return 0;
  }

 private:
  int LoadUnit(const std::string& unit, std::string& path) {
    BusError error;
    BusMessage reply;
    int r = sd_bus_call_method(bus_, kDestination, kManagerPath, kManagerInterface, "LoadUnit",
                               error.get(), &reply.message, "s", unit.c_str());
    if (r < 0) return CodeOf(error, r);
    const char* object = nullptr;
    r = sd_bus_message_read(reply.message, "o", &object);
    if (r < 0) return platform::kErrorExceptionInService;
    // object points into reply, so the path is copied before reply is released on return.
    path = object;
    return 0;
  }

  // Reads one string property. The interface parameter lets JobType use it on a job object as well
  // as on units. value is left untouched on failure.
  int UnitString(const std::string& path, const char* property, std::string& value,
                 const char* interface = kUnitInterface) {
    BusError error;
    char* text = nullptr;
    const int r = sd_bus_get_property_string(bus_, kDestination, path.c_str(), interface, property,
                                             error.get(), &text);
    if (r < 0) return CodeOf(error, r);
    // sd-bus allocates the string for the caller, so it is copied and then released with free.
    value = text;
    free(text);
    return 0;
  }

  int UnitStrings(const std::string& path, const char* property, std::vector<std::string>& out) {
    BusError error;
    char** list = nullptr;
    const int r = sd_bus_get_property_strv(bus_, kDestination, path.c_str(), kUnitInterface,
                                           property, error.get(), &list);
    if (r < 0) return CodeOf(error, r);
    // The list ends with a null pointer, and both the strings and the array belong to the caller.
    // Each string is freed once copied, the array after the loop. Items are appended to out, which
    // is not cleared first.
    for (char** item = list; item != nullptr && *item != nullptr; ++item) {
      out.emplace_back(*item);
      free(*item);
    }
    free(list);
    return 0;
  }

  // The type of the job queued for the unit ("start", "stop", "restart", ...), empty for none.
  int JobType(const std::string& path, std::string& type) {
    BusError error;
    BusMessage reply;
    // The property is a pair of job id and job object path. Id 0 means that no job is queued, and
    // the path is then not followed.
    int r = sd_bus_get_property(bus_, kDestination, path.c_str(), kUnitInterface, "Job",
                                error.get(), &reply.message, "(uo)");
    if (r < 0) return CodeOf(error, r);
    std::uint32_t id = 0;
    const char* job = nullptr;
    r = sd_bus_message_read(reply.message, "(uo)", &id, &job);
    if (r < 0) return platform::kErrorExceptionInService;
    type.clear();
    if (id == 0) return 0;
    // The job may finish between the two reads: then there is none.
    if (UnitString(job, "JobType", type, "org.freedesktop.systemd1.Job") != 0) type.clear();
    return 0;
  }

  // Combines ActiveState with the queued job, because a job may wait while the unit still shows
  // its old state. For example, "active" with a "stop" job gives kStopPending, and "inactive" with
  // a "start" job gives kStartPending. The transitional states are taken as they are, whatever the
  // job.
  int StatusOf(const std::string& path, ServiceStatus& status) {
    // The job is read before the state: a job that ends between the two reads then shows as
    // its outcome, never as the state it started from with no job in sight.
    std::string job;
    if (const int code = JobType(path, job); code != 0) return code;
    std::string active;
    if (const int code = UnitString(path, "ActiveState", active); code != 0) return code;
    if (active == "activating") {
      status = ServiceStatus::kStartPending;
      return 0;
    }
    if (active == "deactivating") {
      status = ServiceStatus::kStopPending;
      return 0;
    }
    // A unit that reloads or refreshes is still up, so it counts as running and can be stopped.
    const bool up = active == "active" || active == "reloading" || active == "refreshing";
    if (up) {
      // A restart passes through both halves: it reads as stop pending while the unit is up and as
      // start pending once it is down.
      status =
          job == "stop" || job == "restart" ? ServiceStatus::kStopPending : ServiceStatus::kRunning;
    } else {
      status = job == "start" || job == "restart" ? ServiceStatus::kStartPending
                                                  : ServiceStatus::kStopped;
    }
    return 0;
  }

  // Returns once systemd has queued the job, not when the job is done, so 0 means accepted; the
  // outcome shows in later StatusOf calls. In "replace" mode the new job takes the place of a
  // conflicting queued one.
  int Job(const char* method, const std::string& unit) {
    BusError error;
    BusMessage reply;
    const int r = sd_bus_call_method(bus_, kDestination, kManagerPath, kManagerInterface, method,
                                     error.get(), &reply.message, "ss", unit.c_str(), "replace");
    return r < 0 ? CodeOf(error, r) : 0;
  }

  sd_bus* bus_;
};

}  // namespace

int OpenSystemdServiceManager(std::unique_ptr<ServiceManager>& manager) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return platform::kRpcServerUnavailable;
  // From here the manager owns the bus, so the early return below closes it too.
  auto opened = std::make_unique<SystemdServiceManager>(bus);
  BusError error;
  // Opening the bus does not wait until the connection is fully set up. The ping makes a round
  // trip to systemd itself, so a dead bus or an absent systemd is noticed here, while
  // OpenServiceManager can still fall back to init scripts. manager is set only after an answer.
  if (sd_bus_call_method(bus, kDestination, kManagerPath, "org.freedesktop.DBus.Peer", "Ping",
                         error.get(), nullptr, "") < 0) {
    return platform::kRpcServerUnavailable;
  }
  manager = std::move(opened);
  return 0;
}

}  // namespace rostermark::servicectl
