#include "web/http_server.h"

#include <gtest/gtest.h>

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
using rostermark::testing::RawResponse;
using namespace std::chrono_literals;

// Answers with the peer's address; "/block" waits until released, "/pause" takes 300 ms.
class EchoPeerServer : public ::testing::Test {
 protected:
  // never_blocks: the server's never-blocks test (none: every request goes to the slots).
  void Start(HttpServerOptions options = {}, std::vector<Binding> bindings = {},
             NeverBlocksTest never_blocks = {}) {
    server_ = std::make_unique<HttpServer>(
        [this](const rest::HttpRequest& request, rest::HttpResponse& response) {
          if (request.path == "/block") {
            ++blocked_;
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return released_; });
          }
          if (request.path == "/pause") {
            ++paused_;
            std::this_thread::sleep_for(300ms);
          }
          response.content_type = "text/plain";
          response.body = request.remote_address + " " + request.method + " " + request.path;
          ++finished_;
        },
        options, std::move(never_blocks));
    server_->Bindings() = std::move(bindings);
    server_->SetDefaultPort(0);
    server_->SetActive(true);
    port_ = server_->BoundPorts().at(0);
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  // With every slot held and a slot wait of 300 ms: the request waits it out, then is answered
  // 503 with a Retry-After header.
  void ExpectBusyAfterTheSlotWait(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    const auto busy = rostermark::testing::Get(port_, path);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms) << path;
    EXPECT_EQ(busy.status, 503) << path;
    EXPECT_FALSE(busy.Header("Retry-After").empty()) << path;
  }
  void TearDown() override {
    Release();
    server_.reset();  // before the handler's lock and condition go
  }

  std::unique_ptr<HttpServer> server_;
  std::uint16_t port_ = 0;
  std::atomic<int> blocked_{0};
  std::atomic<int> finished_{0};
  std::atomic<int> paused_{0};
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

TEST_F(EchoPeerServer, WildcardBindingsGivePlainIpv4AndIpv6PeerAddresses) {
  Start();
  EXPECT_EQ(rostermark::testing::Get(port_, "/x").body, "127.0.0.1 GET /x");
  // The IPv6 listener shares the port; peers read "::1", never a mapped IPv4 address.
  ASSERT_EQ(server_->BoundPorts().size(), 2u) << "this host has IPv6 loopback";
  EXPECT_EQ(server_->BoundPorts()[1], port_);
  HttpConnection v6("::1", port_);
  EXPECT_EQ(v6.Request("GET", "/y").body, "::1 GET /y");
}

TEST_F(EchoPeerServer, KeepAliveServesManyRequestsOnOneConnection) {
  Start();
  HttpConnection c("127.0.0.1", port_);
  for (int i = 0; i < 5; ++i) {
    const auto r = c.Request("GET", "/k" + std::to_string(i));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "127.0.0.1 GET /k" + std::to_string(i));
  }
}

TEST_F(EchoPeerServer, PathArrivesUndecoded) {
  Start();
  EXPECT_EQ(rostermark::testing::Get(port_, "/a%2Fb+c%20d").body, "127.0.0.1 GET /a%2Fb+c%20d");
}

TEST_F(EchoPeerServer, PortInUseFailsWithTheBindMessageAndNothingListens) {
  Start();
  HttpServer second([](const rest::HttpRequest&, rest::HttpResponse&) {});
  second.SetDefaultPort(port_);
  try {
    second.SetActive(true);
    FAIL() << "expected the bind to fail";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Could not bind socket. Address and port are already in use.");
  }
  EXPECT_FALSE(second.Active());
  EXPECT_TRUE(second.BoundPorts().empty());
}

TEST_F(EchoPeerServer, AFullPoolAnswers503WithRetryAfterAndRecovers) {
  HttpServerOptions options;
  options.max_concurrent = 2;
  options.slot_wait = 300ms;
  Start(options, {{"127.0.0.1", 0}});
  std::vector<std::future<int>> running;
  for (int i = 0; i < 2; ++i) {
    running.push_back(std::async(std::launch::async,
                                 [&] { return rostermark::testing::Get(port_, "/block").status; }));
  }
  while (blocked_ < 2) std::this_thread::sleep_for(5ms);
  ExpectBusyAfterTheSlotWait("/third");
  Release();
  for (auto& f : running) EXPECT_EQ(f.get(), 200);
  EXPECT_EQ(rostermark::testing::Get(port_, "/after").status, 200);
}

// Requests run on the slots beside a long one, and do not wait for it.
TEST_F(EchoPeerServer, ALongRequestDoesNotHoldUpTheOthers) {
  Start({}, {{"127.0.0.1", 0}});
  std::vector<std::unique_ptr<HttpConnection>> long_ones;
  for (int i = 0; i < 3; ++i) {
    long_ones.push_back(std::make_unique<HttpConnection>("127.0.0.1", port_));
    long_ones.back()->SendRaw("GET /block HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  while (blocked_ < 3) std::this_thread::sleep_for(5ms);
  for (int i = 0; i < 20; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rostermark::testing::Get(port_, "/quick").status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
  }
}

// Requests that never block are answered on the event loop, also while every slot is held by a
// long request; the others still wait for a slot, and get 503 when none comes free in time.
TEST_F(EchoPeerServer, NeverBlockingRequestsSkipTheSlotsAndTheOthersStillWaitForOne) {
  HttpServerOptions options;
  options.max_concurrent = 2;
  options.slot_wait = 300ms;
  Start(options, {{"127.0.0.1", 0}}, [](const rest::HttpRequest& r) { return r.path == "/quick"; });
  std::vector<std::unique_ptr<HttpConnection>> long_ones;
  for (int i = 0; i < 2; ++i) {
    long_ones.push_back(std::make_unique<HttpConnection>("127.0.0.1", port_));
    long_ones.back()->SendRaw("GET /block HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  while (blocked_ < 2) std::this_thread::sleep_for(5ms);
  HttpConnection quick("127.0.0.1", port_);
  for (int i = 0; i < 20; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto r = quick.Request("GET", "/quick");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "127.0.0.1 GET /quick");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
  }
  ExpectBusyAfterTheSlotWait("/slow");
  Release();
  for (auto& c : long_ones) EXPECT_EQ(c->Read().status, 200);
}

TEST_F(EchoPeerServer, SwitchingInactiveClosesConnectionsWhileAHandlerStillRuns) {
  Start({}, {{"127.0.0.1", 0}});
  HttpConnection idle("127.0.0.1", port_);
  ASSERT_EQ(idle.Request("GET", "/idle").status, 200);
  HttpConnection busy("127.0.0.1", port_);
  busy.SendRaw("GET /block HTTP/1.1\r\nHost: x\r\n\r\n");
  while (blocked_ < 1) std::this_thread::sleep_for(5ms);

  const auto start = std::chrono::steady_clock::now();
  server_->SetActive(false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(idle.ClosedByPeer(1000));
  EXPECT_TRUE(busy.ClosedByPeer(1000));
  EXPECT_THROW(HttpConnection("127.0.0.1", port_), std::runtime_error);

  // Switched on again on the same port, it serves once more.
  server_->Bindings() = {{"127.0.0.1", port_}};
  server_->SetActive(true);
  EXPECT_EQ(rostermark::testing::Get(port_, "/again").status, 200);
}

// What a running handler uses may go once the server is destroyed, and not before.
TEST_F(EchoPeerServer, DestroyingTheServerWaitsForTheHandlersStillRunning) {
  Start({}, {{"127.0.0.1", 0}});
  HttpConnection busy("127.0.0.1", port_);
  busy.SendRaw("GET /block HTTP/1.1\r\nHost: x\r\n\r\n");
  while (blocked_ < 1) std::this_thread::sleep_for(5ms);
  server_->SetActive(false);
  EXPECT_EQ(finished_, 0);

  std::thread release([this] {
    std::this_thread::sleep_for(200ms);
    Release();
  });
  server_.reset();
  EXPECT_EQ(finished_, 1) << "the server was gone while its handler still ran";
  release.join();
}

// An event loop that falls behind (here held up by a slow answer on its own thread) finds many
// keep-alive connections ready at once. However many, each is answered at once when it catches
// up, not when the next connection happens to stir.
TEST_F(EchoPeerServer, ABacklogOfReadyConnectionsIsAnsweredWhenTheEventLoopCatchesUp) {
  HttpServerOptions options;
  options.event_threads = 1;
  Start(options, {{"127.0.0.1", 0}}, [](const rest::HttpRequest&) { return true; });
  std::vector<std::unique_ptr<HttpConnection>> open;
  for (const int backlog : {100, 128, 256}) {
    SCOPED_TRACE(backlog);
    std::vector<HttpConnection*> clients;
    for (int i = 0; i < backlog; ++i) {
      open.push_back(std::make_unique<HttpConnection>("127.0.0.1", port_));
      ASSERT_EQ(open.back()->Request("GET", "/first").status, 200);
      clients.push_back(open.back().get());
    }
    HttpConnection pauser("127.0.0.1", port_);
    const int paused = paused_;
    pauser.SendRaw("GET /pause HTTP/1.1\r\nHost: x\r\n\r\n");
    while (paused_ == paused) std::this_thread::sleep_for(1ms);
    for (HttpConnection* c : clients) c->SendRaw("GET /next HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(pauser.Read(5000).status, 200);
    const auto caught_up = std::chrono::steady_clock::now();
    int answered = 0;
    for (HttpConnection* c : clients) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          caught_up + 3s - std::chrono::steady_clock::now());
      try {
        answered +=
            c->Read(static_cast<int>(std::max<std::int64_t>(left.count(), 1))).status == 200;
      } catch (const std::runtime_error&) {
        break;  // the rest are as late
      }
    }
    EXPECT_EQ(answered, backlog);
  }
}

// A body length that two readers could read differently is refused and the connection closed,
// so nothing after it can be taken for a second request.
TEST_F(EchoPeerServer, AmbiguousBodyFramingIsRefusedAndTheConnectionClosed) {
  Start();
  const struct {
    const char* headers;
    const char* body;
    int status;
  } cases[] = {
      {"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n", 400},
      {"Transfer-Encoding: chunked\r\nContent-Length: 0\r\n", "0\r\n\r\n", 400},
      {"Content-Length: 5\r\nContent-Length: 6\r\n", "abcdef", 400},
      {"Content-Length: 5, 6\r\n", "abcdef", 400},
      {"Transfer-Encoding: gzip\r\n", "abc", 400},
      {"Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n", 400},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n", 400},
      // Sound framings are served.
      {"Content-Length: 3\r\n", "abc", 200},
      {"Content-Length: 3\r\nContent-Length: 3\r\n", "abc", 200},
      {"Transfer-Encoding: chunked\r\n", "3\r\nabc\r\n0\r\n\r\n", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    HttpConnection connection("127.0.0.1", port_);
    connection.SendRaw(std::string("POST /x HTTP/1.1\r\nHost: a\r\n") + c.headers + "\r\n" +
                       c.body);
    const auto r = connection.Read(3000);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 400) {
      EXPECT_TRUE(connection.ClosedByPeer(3000));
    }
  }
}

TEST_F(EchoPeerServer, BadInputGetsAnAnswerAndTheServerGoesOn) {
  HttpServerOptions options;
  options.max_body = 1000;
  options.idle_timeout_seconds = 1;
  Start(options, {{"127.0.0.1", 0}});
  struct Case {
    std::string request;
    std::vector<int> statuses;
  } cases[] = {
      {"GET /" + std::string(40000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", {414, 431, 400}},
      {"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(40000, 'b') + "\r\n\r\n", {431, 400}},
      {"GARBAGE\r\n\r\n", {400, 0}},  // 0: closed without an answer
      {"POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n0123456789", {200}},
      {"POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'z'),
       {413}},
  };
  for (const auto& c : cases) {
    HttpConnection connection("127.0.0.1", port_);
    connection.SendRaw(c.request);
    const int status = connection.Read().status;
    EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), status), c.statuses.end())
        << c.request.substr(0, 40) << " answered " << status;
  }
  // An idle connection is closed after the timeout.
  HttpConnection idle("127.0.0.1", port_);
  EXPECT_TRUE(idle.ClosedByPeer(3000));
  EXPECT_EQ(rostermark::testing::Get(port_, "/still").status, 200);
}

// True iff the server ends the connection within the time while the client trickles one byte
// of a request line every 100 ms.
bool EndedWhileTrickling(HttpConnection& c, std::chrono::milliseconds within) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < end) {
    if (c.ClosedByPeer(100)) return true;
    try {
      c.SendRaw("G");
    } catch (const std::runtime_error&) {
      return true;  // reset by the server
    }
  }
  return false;
}

// A trickle of bytes does not keep a connection that never completes its header; a client that
// completes its requests in time keeps its connection.
TEST_F(EchoPeerServer, TheHeaderDeadlineEndsATrickleButNotABusyKeepAlive) {
  HttpServerOptions options;
  options.connections.header_deadline = 1s;
  Start(options, {{"127.0.0.1", 0}});
  const auto start = std::chrono::steady_clock::now();
  HttpConnection trickle("127.0.0.1", port_);
  HttpConnection busy("127.0.0.1", port_);
  // The busy client sends one complete request every 400 ms throughout.
  auto busy_statuses = std::async(std::launch::async, [&] {
    std::vector<int> statuses;
    for (int i = 0; i < 6; ++i) {
      statuses.push_back(busy.Request("GET", "/b").status);
      std::this_thread::sleep_for(400ms);
    }
    return statuses;
  });
  // The deadline runs from the connection: a loaded machine may start the trickle late.
  const auto held = 800ms - std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start);
  EXPECT_FALSE(EndedWhileTrickling(trickle, held));
  EXPECT_TRUE(EndedWhileTrickling(trickle, 1500ms));
  const auto ended = std::chrono::steady_clock::now() - start;
  EXPECT_GE(ended, 900ms);
  EXPECT_LT(ended, 2000ms);
  EXPECT_EQ(busy_statuses.get(), std::vector<int>(6, 200));
  // Once it falls silent, the busy client is held no longer than the deadline either.
  EXPECT_TRUE(busy.ClosedByPeer(2000));
}

TEST_F(EchoPeerServer, ConnectionsBeyondThePerAddressLimitAreClosedAtOnce) {
  HttpServerOptions options;
  options.connections.max_per_address = 3;
  Start(options, {{"127.0.0.1", 0}});
  std::vector<std::unique_ptr<HttpConnection>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<HttpConnection>("127.0.0.1", port_, "127.0.0.2"));
    ASSERT_EQ(held.back()->Request("GET", "/held").status, 200);
  }
  HttpConnection fourth("127.0.0.1", port_, "127.0.0.2");
  EXPECT_TRUE(fourth.ClosedByPeer(2000));
  HttpConnection other("127.0.0.1", port_, "127.0.0.3");
  EXPECT_EQ(other.Request("GET", "/other").status, 200);
  // A place given up is given to the next connection.
  held.pop_back();
  std::this_thread::sleep_for(200ms);
  HttpConnection next("127.0.0.1", port_, "127.0.0.2");
  EXPECT_EQ(next.Request("GET", "/next").status, 200);
}

TEST_F(EchoPeerServer, ConnectionsBeyondTheTotalLimitAreNotServed) {
  HttpServerOptions options;
  options.connections.max_connections = 4;
  Start(options, {{"127.0.0.1", 0}});
  std::vector<std::unique_ptr<HttpConnection>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<HttpConnection>("127.0.0.1", port_));
    ASSERT_EQ(held.back()->Request("GET", "/held").status, 200);
  }
  {
    HttpConnection fifth("127.0.0.1", port_);
    fifth.SendRaw("GET /fifth HTTP/1.1\r\nHost: x\r\n\r\n");
    RawResponse answer;
    try {
      answer = fifth.Read(500);
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(answer.status, 0) << "served beyond the limit";
  }
  held.clear();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(rostermark::testing::Get(port_, "/after").status, 200);
}

}  // namespace
}  // namespace rostermark::web
