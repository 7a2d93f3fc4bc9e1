// Windows system error codes and their texts, as the callers that keep the Windows vocabulary
// (the service controller, the privilege step) report them.
//
// SystemErrorText(code) is the system's message for the code as Windows words it ("Access is
// denied.\r\n"; on Windows the system's own, FormatMessage), or "Unknown error (<code>)" for a
// code this layer (or the system) does not know.
// OSErrorMessage(code) is the standard text of a failed OS call: "System Error.  Code: %d."
// followed by CR LF and the system's text with trailing blanks, line breaks and full stops cut
// off; "A call to an OS function failed" for code 0. Pure functions, any thread.
#pragma once

#include <string>

namespace rostermark::platform {

inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorInvalidHandle = 6;
inline constexpr int kErrorMoreData = 234;
inline constexpr int kErrorDependentServicesRunning = 1051;
inline constexpr int kErrorInvalidServiceControl = 1052;
inline constexpr int kErrorServiceRequestTimeout = 1053;
inline constexpr int kErrorServiceAlreadyRunning = 1056;
inline constexpr int kErrorServiceDisabled = 1058;
inline constexpr int kErrorServiceDoesNotExist = 1060;
inline constexpr int kErrorServiceCannotAcceptCtrl = 1061;
inline constexpr int kErrorServiceNotActive = 1062;
inline constexpr int kErrorExceptionInService = 1064;
inline constexpr int kErrorNotAllAssigned = 1300;
inline constexpr int kRpcServerUnavailable = 1722;

std::string SystemErrorText(int code);

// The system's text without its trailing blanks, line breaks and full stops.
std::string TrimmedSystemErrorText(int code);

std::string OSErrorMessage(int code);

}  // namespace rostermark::platform
