// Collect: a tool run's outcome split as the tests compare it, code returned and text stored.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "firebird/run_command.h"

namespace rostermark {

inline std::int32_t Collect(ToolOutcome outcome, std::string& output) {
  output = std::move(outcome.output);
  return outcome.code;
}

}  // namespace rostermark
