// The one general error type of the system.
//
// Thrown for bad input and a broken environment; carries a finished message text (UTF-8).
// The outcome of a tool run is never an exception: it is a code and a text.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace rostermark {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace rostermark
