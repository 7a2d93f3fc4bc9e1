// The HTTP server on the HTTP Server API, driven over loopback with plain Winsock (the tests'
// HTTP client). Sizes stay under what Wine 8 carries (request bodies up to about 100 KiB).
#include "web/http_server.h"

#include <gtest/gtest.h>

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/error.h"
#include "support/http_client.h"

namespace rostermark::web {
namespace {

using rostermark::testing::HttpConnection;
using namespace std::chrono_literals;

// The request head for the port. Its Host header names the port: Wine's HTTP service finds the
// URL of a request by the Host header alone (Windows by the connection's port), and a request
// whose Host names no port is never answered there.
std::string Head(const std::string& method, const std::string& path, std::uint16_t port) {
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

// The status of a GET on a connection of its own; 0 when the server closed it unanswered, -1
// when it failed or timed out.
int StatusOf(std::uint16_t port, const std::string& path) {
  try {
    HttpConnection c("127.0.0.1", port);
    c.SendRaw(Head("GET", path, port) + "\r\n");
    return c.Read(15000).status;
  } catch (const std::exception&) {
    return -1;
  }
}

// Answers "<peer> <method> <path> <query pairs>"; "/block" waits until released, "/throw"
// throws, "/status" answers 404 with headers of its own.
class WinHttpServer : public ::testing::Test {
 protected:
  void Start(HttpServerOptions options = {}, NeverBlocksTest never_blocks = {},
             std::vector<Binding> bindings = {}) {
    server_ = std::make_unique<HttpServer>(
        [this](const rest::HttpRequest& request, rest::HttpResponse& response) {
          ++started_;
          if (request.path == "/block") {
            ++blocked_;
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return released_; });
          }
          if (request.path == "/throw") throw std::runtime_error("handler fault");
          if (request.path == "/status") {
            response.status = 404;
            response.headers = {{"Location", "/elsewhere"}, {"X-Trace", "t-1"}};
          }
          response.content_type = "text/plain";
          response.body = request.remote_address + " " + request.method + " " + request.path;
          for (const auto& [name, value] : request.query) response.body += " " + name + "=" + value;
          const std::string probe = request.Header("X-Probe");
          if (!probe.empty()) response.body += " probe=" + probe;
          ++finished_;
        },
        options, std::move(never_blocks));
    server_->Bindings() = bindings;
    server_->SetDefaultPort(0);
    server_->SetActive(true);
    ASSERT_EQ(server_->BoundPorts().size(), std::max<std::size_t>(1, bindings.size()));
    port_ = server_->BoundPorts()[0];
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  void WaitBlocked(int count) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (blocked_ < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(blocked_, count);
  }
  void TearDown() override {
    Release();
    server_.reset();  // before the handler's lock and condition go
  }

  std::unique_ptr<HttpServer> server_;
  std::uint16_t port_ = 0;
  std::atomic<int> started_{0};
  std::atomic<int> blocked_{0};
  std::atomic<int> finished_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

TEST_F(WinHttpServer, GetAndPostArriveAsOnLinuxAndKeepAliveCarriesOn) {
  Start();
  HttpConnection c("127.0.0.1", port_);
  // Path undecoded, query split but undecoded ("+" reads as a space), headers passed on.
  const auto get = c.Request("GET", "/a%2Fb?x=1&y=a+b&z", {"X-Probe: p1"});
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.Header("Content-Type"), "text/plain");
  EXPECT_EQ(get.body, "127.0.0.1 GET /a%2Fb x=1 y=a b z= probe=p1");
  // A body is read (and not handed on); the next request on the connection is served.
  const std::string body(50 * 1024, 'b');
  c.SendRaw(Head("POST", "/post", port_) + "Content-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body);
  const auto post = c.Read(10000);
  EXPECT_EQ(post.status, 200);
  EXPECT_EQ(post.body, "127.0.0.1 POST /post");
  EXPECT_EQ(c.Request("GET", "/third").body, "127.0.0.1 GET /third");
}

TEST_F(WinHttpServer, TheHandlersStatusAndHeadersAreSentAsSet) {
  Start();
  const auto r = rostermark::testing::Get(port_, "/status");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.Header("Location"), "/elsewhere");
  EXPECT_EQ(r.Header("X-Trace"), "t-1");
  EXPECT_EQ(r.body, "127.0.0.1 GET /status");
  EXPECT_EQ(rostermark::testing::Get(port_, "/throw").status, 500);
}

// The API listens on every address; a request that came in on one no binding names is refused.
TEST_F(WinHttpServer, OnlyTheBindingsAddressesAreServed) {
  Start({}, {}, {{"127.0.0.2", 0}, {"127.0.0.3", 0}});
  EXPECT_EQ(server_->BoundPorts()[1], port_);  // port 0 chose one port for both
  HttpConnection bound("127.0.0.2", port_);
  EXPECT_EQ(bound.Request("GET", "/in").body, "127.0.0.1 GET /in");
  EXPECT_EQ(StatusOf(port_, "/out"), 421);  // to 127.0.0.1
  EXPECT_EQ(finished_, 1);
}

TEST_F(WinHttpServer, ABodyBeyondTheBoundIs413AndTheHandlerNeverRuns) {
  HttpServerOptions options;
  options.max_body = 1024;
  Start(options);
  HttpConnection c("127.0.0.1", port_);
  c.SendRaw(Head("POST", "/big", port_) + "Content-Length: 2048\r\n\r\n" + std::string(2048, 'x'));
  EXPECT_EQ(c.Read(10000).status, 413);
  EXPECT_EQ(started_, 0);
}

TEST_F(WinHttpServer, FullSlotsAnswer503WithRetryAfterWhileNeverBlockingOnesGoAhead) {
  HttpServerOptions options;
  options.max_concurrent = 2;
  options.slot_wait = 300ms;
  Start(options, [](const rest::HttpRequest& r) { return r.path == "/echo"; });
  std::vector<std::future<int>> running;
  for (int i = 0; i < 2; ++i) {
    running.push_back(std::async(std::launch::async, [&] { return StatusOf(port_, "/block"); }));
  }
  WaitBlocked(2);
  const auto started = std::chrono::steady_clock::now();
  const auto busy = rostermark::testing::Get(port_, "/third");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.Header("Retry-After"), "5");
  EXPECT_EQ(rostermark::testing::Get(port_, "/echo").body, "127.0.0.1 GET /echo");
  Release();
  for (auto& f : running) EXPECT_EQ(f.get(), 200);
  EXPECT_EQ(rostermark::testing::Get(port_, "/after").status, 200);
}

TEST_F(WinHttpServer, APortInUseFailsWithTheBindMessageAndNothingListens) {
  Start();
  // Held by another server of the API, and by a plain socket of another program.
  SOCKET plain = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  ASSERT_EQ(bind(plain, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(plain, 1), 0);
  int length = sizeof(addr);
  getsockname(plain, reinterpret_cast<sockaddr*>(&addr), &length);
  for (const std::uint16_t port : {port_, ntohs(addr.sin_port)}) {
    HttpServer second([](const rest::HttpRequest&, rest::HttpResponse&) {});
    second.SetDefaultPort(port);
    try {
      second.SetActive(true);
      ADD_FAILURE() << "expected the bind to fail on " << port;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_FALSE(second.Active());
    EXPECT_TRUE(second.BoundPorts().empty());
    EXPECT_EQ(StatusOf(port_, "/still"), 200) << "after trying port " << port;
  }
  closesocket(plain);
}

TEST_F(WinHttpServer, SwitchingInactiveWhileAHandlerRunsStartsNoOtherAndCanStartAgain) {
  HttpServerOptions options;
  options.max_concurrent = 1;
  options.slot_wait = 5s;
  Start(options);
  auto running = std::async(std::launch::async, [&] { return StatusOf(port_, "/block"); });
  WaitBlocked(1);
  // Waits for the one slot, and is given back when the server goes inactive.
  HttpConnection waiting("127.0.0.1", port_);
  waiting.SendRaw(Head("GET", "/waiting", port_) + "\r\n");
  std::this_thread::sleep_for(200ms);
  const auto before = std::chrono::steady_clock::now();
  server_->SetActive(false);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
  EXPECT_FALSE(server_->Active());
  EXPECT_TRUE(server_->BoundPorts().empty());
  Release();
  EXPECT_NE(running.get(), 200);  // the answer of a handler that outlived the server is dropped
  // Given back unanswered: Windows closes its connection with the queue, Wine 8 leaves it open.
  try {
    EXPECT_EQ(waiting.Read(3000).status, 0);
  } catch (const std::exception&) {
  }
  EXPECT_EQ(started_, 1);
  server_->SetActive(true);
  EXPECT_EQ(rostermark::testing::Get(server_->BoundPorts().at(0), "/again").status, 200);
}

TEST_F(WinHttpServer, DestroyingTheServerWaitsForTheHandlersStillRunning) {
  Start();
  auto running = std::async(std::launch::async, [&] { return StatusOf(port_, "/block"); });
  WaitBlocked(1);
  auto destroyed = std::async(std::launch::async, [&] { server_.reset(); });
  EXPECT_EQ(destroyed.wait_for(300ms), std::future_status::timeout);
  Release();
  destroyed.get();
  EXPECT_EQ(finished_, 1);
  running.get();
}

TEST_F(WinHttpServer, SixteenConcurrentClientsAreEachAnsweredTheirOwn) {
  Start();
  std::vector<std::future<int>> clients;
  for (int i = 0; i < 16; ++i) {
    clients.push_back(std::async(std::launch::async, [this, i] {
      HttpConnection c("127.0.0.1", port_);
      int right = 0;
      for (int k = 0; k < 5; ++k) {
        const std::string path = "/c" + std::to_string(i) + "-" + std::to_string(k);
        const auto r = c.Request("GET", path);
        if (r.status == 200 && r.body == "127.0.0.1 GET " + path) ++right;
      }
      return right;
    }));
  }
  for (auto& c : clients) EXPECT_EQ(c.get(), 5);
  EXPECT_EQ(finished_, 80);
}

}  // namespace
}  // namespace rostermark::web
