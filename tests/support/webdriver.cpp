/*
 * Turns calls on a browser page into HTTP exchanges with a chromedriver child process.
 * ChromeDriver forks the program, polls its /status until it reports ready, and later signals its
 * whole process group. A Browser copies the driver's URL, not its lifetime, so the ChromeDriver
 * must outlive it. Page methods build a path from session_ and a JSON body and hand both to
 * Command, which goes through Exchange, checks the answer and returns its "value" member.
 * Transport failures and WebDriver error answers both surface as std::runtime_error.
 */
#include "support/webdriver.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "firebird/cipher_pack.h"

namespace rostermark::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The key under which WebDriver answers carry an element reference.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

struct HttpAnswer {
  long status = 0;
  std::string body;
};

// libcurl may call this several times for one answer, with pieces that have no terminating zero,
// so they are appended by length. Returning a count other than the one received would make libcurl
// abort the transfer.
size_t CollectBody(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// One HTTP exchange with the driver; throws when no answer arrives.
HttpAnswer Exchange(const std::string& method, const std::string& url, const std::string* body,
                    long timeout_seconds = 60) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  // libcurl keeps only a pointer to this list, so it has to live until the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8"),
      curl_slist_free_all);
  HttpAnswer answer;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  // "*" switches proxies off for every host; otherwise a proxy variable in the environment could
  // divert the loopback requests.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  // Limits the whole exchange. The default of 60 seconds lies above the 15-second script and
  // page-load limits set by Browser, so the driver's own timeout answer arrives first.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, timeout_seconds);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer.body);
  // A null pointer means no request body at all. POSTFIELDS is not copied, so the caller's string
  // must stay unchanged until the transfer ends.
  if (body != nullptr) {
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
  }
  CURLcode rc = curl_easy_perform(curl.get());
  // Only transport failures throw here. An HTTP status such as 404 returns normally with its body,
  // from which Command takes the WebDriver error.
  if (rc != CURLE_OK) {
    throw std::runtime_error(method + " " + url + ": " + curl_easy_strerror(rc));
  }
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

// A loopback port that nothing listens on at the moment of the call.
int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  // The zeroed port asks the kernel to choose a free one at bind; getsockname then reads the
  // choice back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  // Closed before the check, so both outcomes release the descriptor and the driver can bind the
  // port itself.
  close(fd);
  if (port < 0) throw std::runtime_error("no free loopback port");
  return port;
}

// An empty variable counts as unset and selects the default path.
std::string DriverProgram() {
  const char* configured = std::getenv("RM_CHROMEDRIVER");
  return configured != nullptr && *configured != '\0' ? configured : "/usr/bin/chromedriver";
}

std::string BrowserProgram() {
  const char* configured = std::getenv("RM_CHROMIUM");
  return configured != nullptr && *configured != '\0' ? configured : "/usr/bin/chromium";
}

// Waits up to `timeout` for the child to end; true when it has been reaped.
bool Reap(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, which counts as ended. The deadline is
    // tested after waitpid, so even a zero timeout looks once.
    if (done == pid || (done < 0 && errno == ECHILD)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

ChromeDriver::ChromeDriver() {
  const std::string program = DriverProgram();
  if (access(program.c_str(), X_OK) != 0) {
    throw std::runtime_error(program + " is not installed (Debian package chromium-driver)");
  }
  const int port = FreeLoopbackPort();
  const std::string port_switch = "--port=" + std::to_string(port);
  // Built before the fork, so the child allocates no memory between fork and execv. The trailing
  // null ends the list for execv.
  std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                             const_cast<char*>(port_switch.c_str()), nullptr};
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The driver and the browsers it starts form one process group, ended as a whole; the
    // driver also dies with the test program.
    setpgid(0, 0);
    // Linux sends this signal when the thread that forked ends, so the driver must be created on a
    // thread that lives as long as it is needed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before prctl took effect, and then no signal would come; a changed
    // parent id reveals that.
    if (getppid() != parent) _exit(127);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and buffered output inherited
    // from the test program.
    _exit(127);
  }
  setpgid(pid, pid);  // also from here, so the group exists whichever side runs first
  pid_ = pid;
  url_ = "http://127.0.0.1:" + std::to_string(port);

  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (true) {
    try {
      // A refused connection, a timeout and unparsable JSON all throw and lead to another try. The
      // 2-second limit keeps one stuck request from holding up the deadline check for long.
      HttpAnswer answer = Exchange("GET", url_ + "/status", nullptr, 2);
      if (answer.status == 200 && json::parse(answer.body)["value"].value("ready", false)) return;
    } catch (const std::exception&) {
      // not listening yet
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is reaped by now, so its id must not be signalled again.
      pid_ = -1;
      throw std::runtime_error(program + " ended at start-up");
    }
    if (Clock::now() >= deadline) {
      // A throwing constructor gets no destructor call, so the child has to be ended here.
      Stop();
      throw std::runtime_error(program + " did not become ready");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

ChromeDriver::~ChromeDriver() { Stop(); }

void ChromeDriver::Stop() {
  // Makes a second call harmless, and keeps 0 away from kill, where it would address the test
  // program's own group.
  if (pid_ <= 0) return;
  // A negative id addresses the whole group. The driver gets 5 seconds to close its browsers
  // before SIGKILL follows.
  kill(-pid_, SIGTERM);
  if (!Reap(pid_, std::chrono::seconds(5))) {
    kill(-pid_, SIGKILL);
    Reap(pid_, std::chrono::seconds(5));
  }
  kill(-pid_, SIGKILL);  // whatever of the group is left (a browser the driver did not close)
  pid_ = -1;
}

Browser::Browser(const ChromeDriver& driver) : driver_url_(driver.Url()) {
  // mkdtemp replaces the six X in place, which is why the pattern is a modifiable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "rm-chromium-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  profile_ = pattern;
  json args = {"--headless",
               "--no-sandbox",
               "--disable-gpu",
               "--disable-dev-shm-usage",
               "--disable-quic",
               "--no-first-run",
               "--no-proxy-server",
               "--disable-background-networking",
               "--disable-component-update",
               "--disable-sync",
               "--window-size=1200,900",
               "--user-data-dir=" + profile_};
  // nlohmann reads a brace list made up of pairs with a string first as an object, so dropping one
  // brace level here changes the JSON's shape.
  json capabilities = {
      {"capabilities",
       {{"alwaysMatch",
         {{"browserName", "chrome"},
          {"goog:chromeOptions", {{"binary", BrowserProgram()}, {"args", args}}}}}}}};
  try {
    json value = Command("POST", "/session", capabilities);
    session_ = value.at("sessionId").get<std::string>();
    // Milliseconds. With implicit at 0, element lookups answer at once instead of waiting for a
    // match; WaitUntil does the waiting.
    Command("POST", "/session/" + session_ + "/timeouts",
            {{"script", 15000}, {"pageLoad", 15000}, {"implicit", 0}});
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove_all(profile_, ec);
    throw;
  }
}

Browser::~Browser() {
  // The session is closed before the profile is removed, so the browser is asked to quit before
  // its files go.
  if (!session_.empty()) {
    try {
      Command("DELETE", "/session/" + session_);
    } catch (const std::exception&) {
      // the driver's process group is ended by ChromeDriver in any case
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(profile_, ec);
}

json Browser::Command(const std::string& method, const std::string& path, const json& body) {
  const std::string text = body.is_null() ? std::string() : body.dump();
  HttpAnswer answer = Exchange(method, driver_url_ + path, body.is_null() ? nullptr : &text);
  // Parsing without exceptions yields a discarded value for bad JSON, so the error below can quote
  // the raw answer.
  json reply = json::parse(answer.body, nullptr, false);
  if (reply.is_discarded() || !reply.contains("value")) {
    throw std::runtime_error(method + " " + path + ": unreadable answer " + answer.body);
  }
  const json& value = reply["value"];
  // A failed lookup, for example, comes as 404 with "no such element" in error, and the exception
  // text carries method, path, error and message.
  if (answer.status != 200) {
    std::string error = value.is_object() ? value.value("error", "") : "";
    std::string message = value.is_object() ? value.value("message", "") : answer.body;
    throw std::runtime_error(method + " " + path + ": " + error + ": " + message);
  }
  return value;
}

void Browser::Navigate(const std::string& url) {
  Command("POST", "/session/" + session_ + "/url", {{"url", url}});
}

std::string Browser::CurrentUrl() {
  return Command("GET", "/session/" + session_ + "/url").get<std::string>();
}

std::string Browser::Find(const std::string& css) {
  json value = Command("POST", "/session/" + session_ + "/element",
                       {{"using", "css selector"}, {"value", css}});
  return value.at(kElementKey).get<std::string>();
}

bool Browser::Exists(const std::string& css) {
  // The plural endpoint answers an empty list when nothing matches, where Find's endpoint answers
  // an error that throws.
  json value = Command("POST", "/session/" + session_ + "/elements",
                       {{"using", "css selector"}, {"value", css}});
  return !value.empty();
}

void Browser::Type(const std::string& element, const std::string& text) {
  // The driver sends these as key strokes, so text already in the field is not cleared first.
  Command("POST", "/session/" + session_ + "/element/" + element + "/value", {{"text", text}});
}

void Browser::Click(const std::string& element) {
  // WebDriver expects a JSON object in a POST even without parameters; the default null would send
  // no body.
  Command("POST", "/session/" + session_ + "/element/" + element + "/click", json::object());
}

std::string Browser::Text(const std::string& element) {
  return Command("GET", "/session/" + session_ + "/element/" + element + "/text")
      .get<std::string>();
}

std::string Browser::Attribute(const std::string& element, const std::string& name) {
  json value =
      Command("GET", "/session/" + session_ + "/element/" + element + "/attribute/" + name);
  // A missing attribute arrives as JSON null. The result does not tell it from an attribute that
  // is present but empty.
  return value.is_string() ? value.get<std::string>() : std::string();
}

json Browser::Execute(const std::string& script, const json& args) {
  return Command("POST", "/session/" + session_ + "/execute/sync",
                 {{"script", script}, {"args", args}});
}

void Browser::Screenshot(const std::string& path) {
  const json value = Command("GET", "/session/" + session_ + "/screenshot");
  const std::string png = cipher::Base64Decode(value.get<std::string>());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << png;
  // A failed open also leaves the stream in a failed state, so one check covers opening and
  // writing.
  if (!out) throw std::runtime_error("cannot write " + path);
}

void Browser::Resize(int width, int height) {
  Command("POST", "/session/" + session_ + "/window/rect", {{"width", width}, {"height", height}});
}

json Browser::ExecuteAsync(const std::string& script, const json& args) {
  return Command("POST", "/session/" + session_ + "/execute/async",
                 {{"script", script}, {"args", args}});
}

void Browser::WaitUntil(const std::function<bool()>& done, const std::string& what,
                        std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // The condition is tested before the clock, so one that already holds returns without sleeping.
  // Exceptions from done pass straight through to the caller.
  while (!done()) {
    if (Clock::now() >= deadline) throw std::runtime_error("timed out waiting for " + what);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace rostermark::testing
