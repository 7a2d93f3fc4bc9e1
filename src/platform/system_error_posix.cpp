/*
 * Supplies fixed Windows wordings where the host has no such messages, so that callers report the
 * same text on either platform. The codes are Windows error numbers, not errno values: 5 is a
 * denied access here, whatever errno 5 means on the host. TrimmedSystemErrorText builds on these
 * texts.
 */
#include "platform/system_error.h"

namespace rostermark::platform {

// The system's own words for the codes the program reports, as Windows has them.
std::string SystemErrorText(int code) {
  // Each known text ends in CR LF, as FormatMessage delivers it; callers that embed one cut the
  // ending off. A new code needs both its constant in the header and a case here.
  switch (code) {
    case kErrorAccessDenied:
      return "Access is denied.\r\n";
    case kErrorInvalidHandle:
      return "The handle is invalid.\r\n";
    case kErrorMoreData:
      return "More data is available.\r\n";
    case kErrorDependentServicesRunning:
      return "A stop control has been sent to a service that other running services are "
             "dependent on.\r\n";
    case kErrorInvalidServiceControl:
      return "The requested control is not valid for this service.\r\n";
    case kErrorServiceRequestTimeout:
      return "The service did not respond to the start or control request in a timely "
             "fashion.\r\n";
    case kErrorServiceAlreadyRunning:
      return "An instance of the service is already running.\r\n";
    case kErrorServiceDisabled:
      return "The service cannot be started, either because it is disabled or because it has "
             "no enabled devices associated with it.\r\n";
    case kErrorServiceDoesNotExist:
      return "The specified service does not exist as an installed service.\r\n";
    case kErrorServiceCannotAcceptCtrl:
      return "The service cannot accept control messages at this time.\r\n";
    case kErrorServiceNotActive:
      return "The service has not been started.\r\n";
    case kErrorExceptionInService:
      return "An exception occurred in the service when handling the control request.\r\n";
    case kErrorNotAllAssigned:
      return "Not all privileges or groups referenced are assigned to the caller.\r\n";
    case kRpcServerUnavailable:
      return "The RPC server is unavailable.\r\n";
    default:
      // No line break here, and the closing bracket is not a character that trimming removes, so
      // "Unknown error (87)" comes through whole.
      return "Unknown error (" + std::to_string(code) + ")";
  }
}

}  // namespace rostermark::platform
