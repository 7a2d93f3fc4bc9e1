/*
 * Answers the calls that need no database engine: drive and memory figures, text echoes, SID
 * creation and the client ID test. A caller obtains a token from SID and hands it to DriveInfo,
 * where CheckSID tests it with the same startup keys against the current time. The methods that
 * can fail fill a new result inside a try block and turn an Exception into code 1, a message and
 * an error entry in the event log. The constructor sets the SID enforcement and tolerance that
 * CheckSID reads.
 */
#include "methods/server_monitor.h"

#include <charconv>

#include "auth/client_id_check.h"
#include "config/event_log.h"
#include "methods/drive_functions.h"
#include "platform/clock.h"
#include "platform/command_switches.h"
#include "platform/error.h"
#include "platform/memory_status.h"
#include "platform/text.h"

namespace rostermark {

TServerMonitor::TServerMonitor(const platform::Env& env, const ClientIdKeys& keys,
                               const std::vector<std::string>& params, OperationLog* operations)
    : FEnv(env), FKeys(keys), FOperations(operations) {
  // The mere presence of "ne" turns SID checking off; without it, CheckSID enforces.
  FEnforceSID = !HasSwitch(params, "ne");
  // A value of "se" that is not a whole number of seconds leaves the default tolerance.
  if (auto value = SwitchValue(params, "se")) {
    std::int32_t seconds = 0;
    const char* end = value->data() + value->size();
    auto [ptr, ec] = std::from_chars(value->data(), end, seconds);
    // Both tests are needed: "90s" parses as 90 but stops before the end, and a number too large
    // for 32 bits sets ec. In either case the tolerance stays 60.
    if (ec == std::errc() && ptr == end) FSIDTolerance = seconds;
  }
}

std::unique_ptr<TDriveInfoResult> TServerMonitor::DriveInfo(const std::string& DriveLetter,
                                                            const std::string& sid) {
  auto result = std::make_unique<TDriveInfoResult>();
  try {
    // Set before the check, so a refused call still tells the caller which drive it asked for.
    result->FDriveLetter = DriveLetter;
    // Throws on a bad SID, so the drive is not read for a refused caller.
    CheckSID(sid);
    result->FFreeSpace = DriveFreeSpace(FEnv, DriveLetter);
    // DriveFreeSpace accepted the argument, so its first character is a letter.
    const char letter = text::ToUpperAscii(DriveLetter.substr(0, 1))[0];
    // The type is asked of the drive's root, whatever form the argument had: "c:\Data" becomes
    // "C:\".
    result->FDriveType = DriveTypeText(FEnv, std::string(1, letter) + ":\\");
    result->FResultCode = 0;
    result->FMessage.clear();
    WriteEventLog(FEnv, kEventInformation, "DriveInfo succeeded for " + DriveLetter);
  } catch (const Exception& e) {
    result->FResultCode = 1;
    result->FMessage = e.Message();
    WriteEventLog(FEnv, kEventError,
                  "DriveInfo for " + DriveLetter + " failed, reason: " + e.Message());
  }
  return result;
}

std::string TServerMonitor::EchoString(const std::string& Value) { return Value; }

std::unique_ptr<TMemoryStatusResult> TServerMonitor::MemoryStatus() {
  auto result = std::make_unique<TMemoryStatusResult>();
  try {
    platform::MemoryStatusEx status;
    // Zero means success. Any other code is thrown so that the handler below reports it, and the
    // figures in the result then keep their initial zeros.
    if (const int error = platform::ReadMemoryStatus(status, FEnv.ProcRoot()); error != 0) {
      throw Exception("Error reading global memory status, GetLastError() returned " +
                      std::to_string(error));
    }
    result->FMessage.clear();
    result->FResultCode = 0;
    result->FMemoryLoad = status.memory_load;
    result->FTotalPhys = status.total_phys;
    result->FAvailPhys = status.avail_phys;
    result->FTotalPageFile = status.total_page_file;
    result->FAvailPageFile = status.avail_page_file;
    result->FTotalVirtual = status.total_virtual;
    result->FAvailVirtual = status.avail_virtual;
    result->FAvailExtendedVirtual = status.avail_extended_virtual;
  } catch (const Exception& e) {
    result->FResultCode = 1;
    result->FMessage = e.Message();
    WriteEventLog(FEnv, kEventError, "Failed to determine memory status, reason: " + e.Message());
  }
  return result;
}

std::string TServerMonitor::ReverseString(const std::string& Value) {
  return text::ReverseCodeUnits(Value);
}

std::unique_ptr<TSidResult> TServerMonitor::SID() {
  auto result = std::make_unique<TSidResult>();
  try {
    result->FSID = TimeToken(FKeys.StartupTimeAuthKeys(), FEnv.Now());
    result->FResultCode = 0;
  } catch (const Exception& e) {
    result->FResultCode = 1;
    result->FMessage = "Error generating SID, reason: " + e.Message();
    WriteEventLog(FEnv, kEventError, result->FMessage);
  }
  return result;
}

std::unique_ptr<TAuthorizeResult> TServerMonitor::Authorize(const std::string& CLID) {
  auto result = std::make_unique<TAuthorizeResult>();
  try {
    // A rejected ID is an ordinary answer and writes no event log entry here; only a test that
    // throws reaches the handler.
    if (FKeys.ClientIdAccepted(CLID, FEnv.Now())) {
      result->FResultCode = 0;
      result->FMessage = "Client ID valid";
    } else {
      result->FResultCode = 1;
      result->FMessage = "Client ID invalid";
    }
  } catch (const Exception& e) {
    result->FResultCode = 1;
    result->FMessage = e.Message();
    WriteEventLog(FEnv, kEventError, "Authorizaton failed, reason: " + e.Message());
  }
  return result;
}

void TServerMonitor::CheckSID(const std::string& sid) const {
  if (!FEnforceSID) return;
  // The one tolerance is passed for both limits, so by default a SID may be up to 60 seconds off
  // the current time in either direction.
  if (!ValidateTimeToken(FKeys.StartupTimeAuthKeys(), sid, FSIDTolerance, FSIDTolerance, FEnv.Now(),
                         false)) {
    throw Exception("SID invalid or expired");
  }
}

}  // namespace rostermark
