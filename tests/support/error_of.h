// The message of the general error that an action throws, for tests that compare it.
#pragma once

#include <functional>
#include <string>

#include "platform/error.h"

namespace rostermark::testing {

// Runs action; returns the message of the Exception it throws, or "(no error)".
inline std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

}  // namespace rostermark::testing
