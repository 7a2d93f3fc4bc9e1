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

  // Returns Value unchanged.
  std::string EchoString(const std::string& Value);
  // Returns Value with its UTF-16 code units in reverse order.
  std::string ReverseString(const std::string& Value);

  bool EnforceSID() const { return FEnforceSID; }
  std::int32_t SIDTolerance() const { return FSIDTolerance; }

 private:
  bool FEnforceSID = true;
  std::int32_t FSIDTolerance = 60;
};

}  // namespace rostermark
