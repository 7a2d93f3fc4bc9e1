#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "auth/client_id_check.h"
#include "rest/session_manager.h"
#include "support/web_fixture.h"

namespace rostermark {
namespace {

using testing::WebFixture;

// Adds nothing to WebFixture and only gives these tests a suite name; Get, port_ and module_ are
// inherited.
class RestCall : public WebFixture {};

// This is a plain pointer, so it must be wrapped in std::string before a literal can be added to
// it; adding a std::string works directly.
constexpr const char* kBase = "/datasnap/rest/TServerMonitor/";

// The path is split at slashes before it is decoded: a%2Fb is one argument containing a slash,
// while a/b is two. Empty pieces between slashes count, so a//b makes three arguments and exceeds
// the method's 2 parameters. With a/b the number fits, but only 1 of the 2 is consumed as input,
// which is the other error. A missing argument, an empty one and the word null all arrive as an
// empty string.
TEST_F(RestCall, ArgumentsAreSplitDecodedAndAnsweredByteExact) {
  // A plus sign stays a plus, since only percent escapes are decoded. Text is handled in UTF-16
  // units: %F0%9F%98%80 and %uD83D%uDE00 both become the pair D83D DE00, a lone %uD83D is kept,
  // and ReverseString swaps the halves of a pair. Bad escapes, bad UTF-8 and a zero character are
  // refused with status 500.
  struct Case {
    std::string path;
    int status;
    std::string body;
  } cases[] = {
      {"EchoString/hello%20world", 200, R"({"result":["hello world"]})"},
      {"EchoString/a%2Fb", 200, R"({"result":["a\/b"]})"},
      {"EchoString/a+b", 200, R"({"result":["a+b"]})"},
      {"EchoString/007", 200, R"({"result":["007"]})"},
      {"EchoString/null", 200, R"({"result":[""]})"},
      {"EchoString/", 200, R"({"result":[""]})"},
      {"EchoString", 200, R"({"result":[""]})"},
      {"EchoString/True", 200, R"({"result":["True"]})"},
      {"EchoString/line%0D%0Abreak%09tab%08%0C%01", 200,
       R"({"result":["line\r\nbreak\ttab\b\f\u0001"]})"},
      {"EchoString/C:%5CData%5Cx.fdb", 200, R"({"result":["C:\\Data\\x.fdb"]})"},
      {"EchoString/%22q%22", 200, R"({"result":["\"q\""]})"},
      {"EchoString/caf%C3%A9", 200, R"({"result":["caf\u00E9"]})"},
      {"EchoString/caf%u00e9", 200, R"({"result":["caf\u00E9"]})"},
      {"EchoString/%F0%9F%98%80", 200, R"({"result":["\uD83D\uDE00"]})"},
      {"EchoString/%uD83D%uDE00", 200, R"({"result":["\uD83D\uDE00"]})"},
      {"EchoString/%uD83D", 200, R"({"result":["\uD83D"]})"},
      {"ReverseString/abc", 200, R"({"result":["cba"]})"},
      {"ReverseString/x%F0%9F%98%80", 200, R"({"result":["\uDE00\uD83Dx"]})"},
      {"EchoString/a//b", 500,
       R"({"error":"Server method TServerMonitor.EchoString has only 2 parameters. Too many arguments actual arguments: 3."})"},
      {"EchoString/a/b", 500,
       R"({"error":"Server method TServerMonitor.EchoString consumed only 1 input parameters out of 2. Decrease the call input parameters for a successful execution."})"},
      {"Nothing/x", 500,
       R"({"error":"TServerMonitor.Nothing method not found in the server method list"})"},
      {"echostring/x", 500,
       R"({"error":"TServerMonitor.echostring method not found in the server method list"})"},
      {"EchoString/%zz", 500, R"({"error":"Invalid escape sequence in request path"})"},
      {"EchoString/%FF%FE", 500, R"({"error":"Invalid UTF-8 in request path"})"},
      {"EchoString/a%00b", 500, R"({"error":"Invalid character in request path"})"},
      // A method name that does not decode is the dispatcher's error, not the metrics' one.
      {"Echo%zzString/x", 500, R"({"error":"Invalid escape sequence in request path"})"},
  };
  for (const auto& c : cases) {
    const auto r = Get(kBase + c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
    // Errors of the method call carry the same JSON content type as results, so the check applies
    // to each case.
    EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8") << c.path;
  }
}

// The context and the protocol match in any letter case, unlike method names, but the whole word
// must match: datasnapx is not datasnap. A wrong context, protocol or converter is answered with
// plain text and its own status, while a path that fails at the class or method gets status 500
// with a JSON error.
TEST_F(RestCall, ProtocolContextAndFormatErrors) {
  struct Case {
    std::string path;
    int status;
    std::string body;
  } cases[] = {
      {"/DataSnap/REST/TServerMonitor/EchoString/x", 200, R"({"result":["x"]})"},
      {"/datasnapx/rest/TServerMonitor/EchoString/x", 404,
       "Expected datasnap context in request /datasnapx/rest/TServerMonitor/EchoString/x"},
      {"/datasnap/json/TServerMonitor/EchoString/x", 501,
       "Specified protocol in request json is not supported. Current supported protocols are: "
       "rest, json, tunnel"},
      {"/datasnap/rest/", 500,
       R"({"error":"Invalid request format. \/className\/methodName and eventual parameters expected."})"},
      {"/datasnap/rest/TServerMonitor", 500,
       R"({"error":"Invalid request format. \/className\/methodName and eventual parameters expected."})"},
      {"/datasnap/rest/TOther/EchoString/x", 500,
       R"({"error":"TOther.EchoString method not found in the server method list"})"},
      {"/datasnap/rest/TServerMonitor/EchoString/x?json=true", 409,
       "Query parameter json (true) is not accepted as a valid converter. The converter type "
       "might not be registered yet hence the request is rejected"},
  };
  for (const auto& c : cases) {
    const auto r = Get(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
  }
}

// The HTTP method puts a prefix before the method name: update for POST, accept for PUT, cancel
// for DELETE. TServerMonitor has no such methods, so the name that was looked up shows in the
// error text. PATCH has no prefix and is refused with 501 before any lookup.
TEST_F(RestCall, HttpMethodsMapToPrefixedMethodNames) {
  struct Case {
    std::string method;
    int status;
    std::string body;
  } cases[] = {
      {"POST", 500,
       R"({"error":"TServerMonitor.updateEchoString method not found in the server method list"})"},
      {"PUT", 500,
       R"({"error":"TServerMonitor.acceptEchoString method not found in the server method list"})"},
      {"DELETE", 500,
       R"({"error":"TServerMonitor.cancelEchoString method not found in the server method list"})"},
      {"PATCH", 501,
       "Command PATCH in request is not supported. Accepted commands are: GET, POST, PUT and "
       "DELETE"},
  };
  for (const auto& c : cases) {
    testing::HttpConnection connection("127.0.0.1", port_);
    const auto r =
        connection.Request(c.method, std::string(kBase) + "EchoString/x", {"Content-Length: 0"});
    // Each case uses a connection of its own, and Content-Length: 0 in the request tells the
    // server that no body follows.
    EXPECT_EQ(r.status, c.status) << c.method;
    EXPECT_EQ(r.body, c.body) << c.method;
  }
}

TEST_F(RestCall, SessionIsKeptFromThePragmaHeaderAndUnknownOnesAreRefused) {
  const auto first = Get(std::string(kBase) + "EchoString/a");
  const std::string pragma = first.Header("Pragma");
  ASSERT_EQ(pragma.rfind("dssession=", 0), 0u) << pragma;
  // The prefix "dssession=" is 10 characters long, so the identifier runs from index 10 up to the
  // first comma.
  const std::string id = pragma.substr(10, pragma.find(',') - 10);
  // The value 1200000 is 20 minutes in milliseconds: 20 * 60 * 1000.
  EXPECT_EQ(pragma, "dssession=" + id + ",dssessionexpires=1200000");
  EXPECT_TRUE(rest::ParseSessionId(id).has_value()) << id;

  // The same session, named by the header, by the query, or by "sid".
  for (const auto& [target, header] : std::vector<std::pair<std::string, std::string>>{
           {std::string(kBase) + "EchoString/b", "Pragma: dssession=" + id},
           {std::string(kBase) + "EchoString/b?SESSIONID=" + id, ""},
           {std::string(kBase) + "EchoString/b?sid=" + id, "Pragma: dssession=1.2.3"},
       }) {
    // An empty string in the table means no extra header at all, so it must become an empty list
    // and not a blank header line. In the last case the identifier in the query has to win over
    // the made-up one in the header, which would be refused on its own.
    const auto r =
        Get(target, header.empty() ? std::vector<std::string>{} : std::vector<std::string>{header});
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.Header("Pragma").substr(0, 10 + id.size()), "dssession=" + id) << target;
  }
  // A call without an identifier opens a new session.
  const auto other = Get(std::string(kBase) + "EchoString/c");
  EXPECT_NE(other.Header("Pragma").substr(0, 10 + id.size()), "dssession=" + id);

  const std::string expired =
      R"({"SessionExpired":"The specified session has expired due to inactivity or was an invalid Session ID"})";
  // The first identifier is well formed but names no open session, and the other two do not even
  // parse. All get the same 403 and text, so the answer does not tell which it was.
  for (const std::string made_up : {"1.2.3", "garbage", "01.2.3"}) {
    const auto r = Get(std::string(kBase) + "EchoString/x", {"Pragma: dssession=" + made_up});
    EXPECT_EQ(r.status, 403) << made_up;
    EXPECT_EQ(r.body, expired);
  }
  // Ending all sessions (service pause or stop) refuses the old identifier.
  module_->Sessions().TerminateAll();
  EXPECT_EQ(Get(std::string(kBase) + "EchoString/x", {"Pragma: dssession=" + id}).status, 403);
}

TEST(SessionManager, SessionsExpireAfterTheirLastCallAndAreDropped) {
  using namespace std::chrono_literals;
  // A clock stepped by hand.
  std::chrono::steady_clock::time_point g_now;
  testing::TestEnv env;
  // The lambda captures the clock by reference, so each step of g_now below is seen by the manager
  // at its next call.
  env.monotonic = [&] { return g_now; };
  const ClientIdKeys keys(env, env.Now());
  rest::SessionManager sessions(env, keys, {}, 20min);
  const auto kept = sessions.Open();
  const auto dropped = sessions.Open();
  EXPECT_NE(kept.id, dropped.id);
  // At 12 minutes Find restarts the time of kept. At 20 minutes dropped has been idle for the full
  // limit and is gone, so the limit itself already counts as expired, while kept has been idle for
  // only 8.
  g_now += 12min;
  ASSERT_TRUE(sessions.Find(kept.id));  // restarts the expiry of `kept` only
  g_now += 8min;                        // `dropped` is now 20 minutes idle
  EXPECT_TRUE(sessions.Find(kept.id));
  EXPECT_FALSE(sessions.Find(dropped.id));
  EXPECT_EQ(sessions.Count(), 1u);
  // One millisecond short of the limit the session is still found, and that Find restarts its time
  // once more. The next step of exactly 20 minutes then ends it.
  g_now += 20min - 1ms;
  // The instance of a session stays the same across its calls.
  EXPECT_EQ(sessions.Find(kept.id)->monitor.get(), kept.monitor.get());
  g_now += 20min;
  EXPECT_FALSE(sessions.Find(kept.id));
  EXPECT_EQ(sessions.Count(), 0u);
}

TEST(SessionManager, AFullTableEndsTheLeastRecentlyUsedSession) {
  using namespace std::chrono_literals;
  std::chrono::steady_clock::time_point now;
  testing::TestEnv env;
  env.monotonic = [&] { return now; };
  const ClientIdKeys keys(env, env.Now());
  // The last argument caps the table at 3 sessions, so the fourth Open has to end one.
  rest::SessionManager sessions(env, keys, {}, 20min, nullptr, 3);
  const auto a = sessions.Open();
  now += 1s;
  const auto b = sessions.Open();
  now += 1s;
  const auto c = sessions.Open();
  now += 1s;
  ASSERT_TRUE(sessions.Find(a.id));  // a is now the most recently used
  now += 1s;
  // The last uses are now a at 3 s, b at 1 s and c at 2 s, so b has to go. Without the Find above,
  // a would be the oldest. The one-second steps keep any two uses from falling on the same moment.
  const auto d = sessions.Open();
  EXPECT_EQ(sessions.Count(), 3u);
  EXPECT_FALSE(sessions.Find(b.id));
  EXPECT_TRUE(sessions.Find(a.id));
  EXPECT_TRUE(sessions.Find(c.id));
  EXPECT_TRUE(sessions.Find(d.id));
  EXPECT_NE(b.monitor, nullptr);  // a call still running in the ended session keeps its instance
}

TEST(SessionManager, CallersOpeningSessionsAtOnceStayNearTheCap) {
  const ClientIdKeys keys(platform::RealEnv(), platform::RealEnv().Now());
  rest::SessionManager sessions(platform::RealEnv(), keys, {}, std::chrono::minutes(20), nullptr,
                                100);
  std::vector<std::thread> threads;
  // Eight threads open 16000 sessions against a cap of 100, so nearly every Open has to end
  // another session while other threads do the same.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) sessions.Open();
    });
  }
  for (auto& thread : threads) thread.join();
  // Each caller may be one over the cap for a moment, never more.
  EXPECT_LE(sessions.Count(), 100u + 8u);
  // The lower bound shows that making room does not end more sessions than needed.
  EXPECT_GE(sessions.Count(), 100u);
}

// An identifier is three numbers joined by dots, each from 0 to 999999, without sign, leading zero
// or surrounding blank. If 01.2.3 were accepted as 1.2.3, one key would have two texts and the
// round trip through FormatSessionId below would not hold.
TEST(SessionManager, IdentifiersHaveOneTextPerKey) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {{"0.0.0", true},
               {"999999.999999.999999", true},
               {"1000000.0.0", false},
               {"01.2.3", false},
               {"1.2", false},
               {"1.2.3.4", false},
               {"-1.2.3", false},
               {"1.2.3 ", false},
               {"", false}};
  for (const auto& c : cases) {
    const auto key = rest::ParseSessionId(c.text);
    EXPECT_EQ(key.has_value(), c.valid) << c.text;
    if (key) {
      EXPECT_EQ(rest::FormatSessionId(*key), c.text);
    }
  }
}

}  // namespace
}  // namespace rostermark
