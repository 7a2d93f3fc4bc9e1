// The report of --check-config: one line per check, "ok", "warning" or "FAIL", the subject, what
// was found and, for a problem, what to do. Remembers whether anything failed. One thread.
#pragma once

#include <cstdio>
#include <string>

namespace rostermark {

class CheckReport {
 public:
  explicit CheckReport(std::FILE* out) : out_(out) {}
  void Ok(const std::string& what, const std::string& found) { Line("ok     ", what, found); }
  void Warn(const std::string& what, const std::string& found) { Line("warning", what, found); }
  void Fail(const std::string& what, const std::string& found) {
    failed_ = true;
    Line("FAIL   ", what, found);
  }
  bool Failed() const { return failed_; }

 private:
  void Line(const char* level, const std::string& what, const std::string& found) {
    std::fprintf(out_, "%s %-9s %s\n", level, (what + ":").c_str(), found.c_str());
  }
  std::FILE* out_;
  bool failed_ = false;
};

}  // namespace rostermark
