// A small WebDriver client for browser tests: runs chromedriver and drives headless Chromium
// over the W3C WebDriver HTTP API (libcurl over loopback).
//
// ChromeDriver starts /usr/bin/chromedriver (or $RM_CHROMEDRIVER) on a free loopback port in a
// process group of its own and ends that group on destruction, so no browser outlives the test.
// Browser opens one session with a fresh profile folder and closes it on destruction.
// Every failure (driver not starting, a WebDriver error answer, a wait that runs out) throws
// std::runtime_error with the driver's message. Not thread-safe: one thread drives one browser.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace rostermark::testing {

class ChromeDriver {
 public:
  ChromeDriver();
  ~ChromeDriver();
  ChromeDriver(const ChromeDriver&) = delete;
  ChromeDriver& operator=(const ChromeDriver&) = delete;

  // "http://127.0.0.1:<port>", the driver's base URL.
  const std::string& Url() const { return url_; }

 private:
  void Stop();

  pid_t pid_ = -1;
  std::string url_;
};

class Browser {
 public:
  explicit Browser(const ChromeDriver& driver);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Loads a page and waits for its load event.
  void Navigate(const std::string& url);
  std::string CurrentUrl();

  // The WebDriver id of the first element matching a CSS selector; throws when there is none.
  std::string Find(const std::string& css);
  bool Exists(const std::string& css);
  void Type(const std::string& element, const std::string& text);
  void Click(const std::string& element);
  // The element's rendered text.
  std::string Text(const std::string& element);
  // The element's attribute, or an empty text when it has none.
  std::string Attribute(const std::string& element, const std::string& name);

  // Runs a script in the page (arguments as `arguments[i]`) and returns what it returns.
  nlohmann::json Execute(const std::string& script,
                         const nlohmann::json& args = nlohmann::json::array());
  // Runs a script that reports through its last argument, a callback; returns what it passes.
  nlohmann::json ExecuteAsync(const std::string& script,
                              const nlohmann::json& args = nlohmann::json::array());

  // Saves a PNG screenshot of the window at path.
  void Screenshot(const std::string& path);
  // Sets the window's outer size in CSS pixels.
  void Resize(int width, int height);

  // Polls `done` until it returns true; throws with `what` after `timeout`.
  void WaitUntil(const std::function<bool()>& done, const std::string& what,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  nlohmann::json Command(const std::string& method, const std::string& path,
                         const nlohmann::json& body = nullptr);

  std::string driver_url_;
  std::string profile_;
  std::string session_;
};

}  // namespace rostermark::testing
