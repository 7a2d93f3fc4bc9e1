// TServerMonitor: the one class whose methods the REST layer publishes.
//
// One instance per REST session; calls of one session may run at the same time on the same
// instance, which is safe because no method changes it. Every method returns its own result
// (a text or a new result record) and catches the general error type itself, so only other
// exceptions reach the caller. The published methods and their order are listed in the method
// catalogue (web/rest/method_catalogue.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "web/rest/result_types.h"

namespace rostermark {

class TServerMonitor {
 public:
  // Reads the switches "ne" and "se" from the program's command line.
  TServerMonitor();
  // Reads the switches from the given parameters (argv[1..]).
  explicit TServerMonitor(const std::vector<std::string>& params);

  // Free space and kind of the drive that DriveLetter names ("C", "C:", "C:\Data"); the sid
  // must be current unless FEnforceSID is false. Failures: FResultCode 1, the reason in
  // FMessage, one error entry; success writes one information entry.
  std::unique_ptr<TDriveInfoResult> DriveInfo(const std::string& DriveLetter,
                                              const std::string& sid);
  // Returns Value unchanged.
  std::string EchoString(const std::string& Value);
  // The machine's memory figures; an error entry only when they cannot be read.
  std::unique_ptr<TMemoryStatusResult> MemoryStatus();
  // Returns Value with its UTF-16 code units in reverse order.
  std::string ReverseString(const std::string& Value);
  // The SID of the current local second; "Error generating SID, reason: %s" and one error
  // entry when the keys are unusable.
  std::unique_ptr<TSidResult> SID();
  // "Client ID valid" (0) or "Client ID invalid" (1) by the client-ID test; when the test
  // itself fails, its reason (1) and one error entry.
  std::unique_ptr<TAuthorizeResult> Authorize(const std::string& CLID);

  bool EnforceSID() const { return FEnforceSID; }
  std::int32_t SIDTolerance() const { return FSIDTolerance; }

 private:
  // Returns when FEnforceSID is false or sid is the SID of a second within FSIDTolerance
  // seconds of the current one; throws Exception otherwise.
  void CheckSID(const std::string& sid) const;

  bool FEnforceSID = true;
  std::int32_t FSIDTolerance = 60;
};

}  // namespace rostermark
