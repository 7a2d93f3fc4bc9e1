// Waiting on what a child process or a background thread does, and looking at the folders it
// writes, for tests.
#pragma once

#include <chrono>
#include <functional>
#include <set>
#include <string>

namespace rostermark::testing {

// Asks condition every poll until it holds or timeout has passed (real time); its last answer.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
             std::chrono::milliseconds poll = std::chrono::milliseconds(10));

// The names of the entries of folder; none when it cannot be read.
std::set<std::string> FilesIn(const std::string& folder);

}  // namespace rostermark::testing
