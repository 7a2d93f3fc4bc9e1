// The HTTPS client and the uploader against a real TLS server of the tests' own, which records
// the request's exact bytes: the multipart body byte for byte, credentials, user agent,
// Content-Length, the boundary's form, progress, and the refusals (untrusted CA, wrong host
// name, a server that closes mid-upload or never answers), and the proxy found in the
// environment, with tinyproxy as a real proxy that the client tunnels through with CONNECT.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "support/error_of.h"
#include "support/program_folder.h"
#include "support/test_env.h"
#include "support/time_auth_support.h"
#include "support/tinyproxy.h"
#include "support/tls_server.h"
#include "upload/file_uploader.h"

namespace rostermark {
namespace {

using testing::RecordedRequest;
using testing::TlsTestServer;
using upload::TobrHTTPFileUploader;
using upload::TobrHttpSend;

// Holds "#", ":" and a blank, so reading the secrets file must keep them. The colon does no harm
// in Basic credentials, where only the first one separates user and password and the user name has
// none.
constexpr char kPassword[] = "s3cr#t:pa ss";

std::string Base64(const std::string& bytes) {
  // Base64 gives 4 characters for each started group of 3 bytes, and EVP_EncodeBlock adds a
  // terminating zero: 7 bytes need 4 * 3 + 1 = 13. The returned length leaves the zero out, so
  // resize drops it.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(n);
  return out;
}

std::string RandomBytes(std::size_t n) {
  // The fixed seed gives the same bytes in each run, so a failure can be repeated. The cast keeps
  // the low 8 bits of each number, so the content is binary and not text.
  std::mt19937 random(42);
  std::string bytes(n, '\0');
  for (auto& b : bytes) b = static_cast<char>(random());
  return bytes;
}

// The certificates are made once for the suite, while the server, its request record and the
// program folder are new for each test. Member order matters: env_ is initialised from folder_, so
// folder_ must stay declared above it.
class HttpSend : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_folder_ = new testing::ProgramFolder(false);
    certificates_ = testing::MakeTestCertificates(certs_folder_->Folder());
  }
  static void TearDownTestSuite() { delete certs_folder_; }

  void SetUp() override {
    // The server comes first because its port goes into the SupportHost line below.
    server_ = std::make_unique<TlsTestServer>(certificates_);
    Settings("");
    testing::WriteSecretsFile(folder_, "SupportHost=localhost:" + std::to_string(server_->Port()) +
                                           "\nSupportUser=site 7\nSupportPassword=" + kPassword +
                                           "\n");
  }
  // Settings with the test CA trusted, plus more lines.
  void Settings(const std::string& more) const {
    // The extra lines land inside the [Settings] section, so they need no section header of their
    // own.
    folder_.WriteSettings("[Settings]\nSupportCAFile=" + certificates_.ca_file + "\n" + more);
  }
  std::string Url(const std::string& host = "localhost") const {
    return "https://" + host + ":" + std::to_string(server_->Port()) + "/in";
  }
  std::string File(const std::string& name, const std::string& content) const {
    folder_.WriteFile(name, content);
    return folder_.Folder() + "/" + name;
  }

  static testing::ProgramFolder* certs_folder_;
  static testing::TestCertificates certificates_;
  testing::ProgramFolder folder_{false};
  // The host of the clients: the folder's files, no HTTPS proxy unless a test sets one.
  testing::TestEnv env_ = [this] {
    testing::TestEnv env;
    env.files = folder_.Files();
    // Both spellings are removed, since either one left in place could send the tests through a
    // proxy.
    env.variables.proxies.erase("https_proxy");
    env.variables.proxies.erase("HTTPS_PROXY");
    return env;
  }();
  // Held by pointer so that a test can swap in a new server with an empty record.
  std::unique_ptr<TlsTestServer> server_;
};
testing::ProgramFolder* HttpSend::certs_folder_ = nullptr;
testing::TestCertificates HttpSend::certificates_;

TEST_F(HttpSend, UploadToSupportServerSendsTheFormByteForByte) {
  // The empty file shows that the form is complete without content. The large one needs more than
  // 40 TLS records of at most 16 KB, so it cannot leave in a single write.
  for (const std::size_t size : {std::size_t{0}, std::size_t{700'001}}) {
    const std::string content = RandomBytes(size);
    // Kept now because server_ is replaced before the address is checked at the end of the round.
    const std::uint16_t port = server_->Port();
    const std::string path = File("LOCAL_7_main.zip", content);
    TobrHTTPFileUploader uploader(env_);
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    uploader.OnUploadProgress = [&](TobrHTTPFileUploader&, std::int64_t to_send,
                                    std::int64_t sent) { progress.emplace_back(to_send, sent); };
    std::vector<std::string> connects;
    int closes = 0;
    uploader.OnConnect = [&](TobrHttpSend&, const std::string& value) {
      connects.push_back(value);
    };
    uploader.OnCloseSocket = [&](TobrHttpSend&, const std::string&) { ++closes; };
    std::vector<std::string> lines;

    // The third argument becomes the SubFolder query value: the blank and "#" are percent-encoded
    // while the slash stays, giving "a%20b/2%23".
    EXPECT_TRUE(uploader.UploadFileToOBR(path, lines, "a b/2#"));
    // The server's default answer ends in CR LF, which is stripped and adds no empty second line.
    EXPECT_EQ(lines, std::vector<std::string>{"File was received"});

    const auto requests = server_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Refers into the local copy of the requests, so it stays valid when the server is replaced
    // below.
    const RecordedRequest& r = requests.back();
    server_ = std::make_unique<TlsTestServer>(certificates_);  // a fresh record for the next size
    // The old server still holds its port while the new one is made, so the port differs and the
    // secrets must name the new one.
    testing::WriteSecretsFile(folder_, "SupportHost=localhost:" + std::to_string(server_->Port()) +
                                           "\nSupportUser=site 7\nSupportPassword=" + kPassword);
    EXPECT_EQ(r.RequestLine(), "POST /scripts/transfer.dll/Upload?SubFolder=a%20b/2%23 HTTP/1.1");
    EXPECT_EQ(r.Header("User-Agent"), "Mozilla/4.0+(compatible;+MSIE+6.0;+Windows+NT+5.1;+SV1)");
    EXPECT_EQ(r.Header("Authorization"), "Basic " + Base64(std::string("site 7:") + kPassword));
    // Header gives an empty text for an absent header, so this checks that the client does not ask
    // for a 100-continue first.
    EXPECT_EQ(r.Header("Expect"), "");
    std::smatch m;
    const std::string type = r.Header("Content-Type");
    // The boundary is a "0", seven upper-case hex digits and a fixed tail. It changes between
    // requests, so it is captured here and put into the expected body.
    ASSERT_TRUE(std::regex_match(
        type, m, std::regex("multipart/form-data; boundary=(0[0-9A-F]{7}_Synapse_boundary)")))
        << type;
    const std::string b = m[1];
    const std::string expected = "--" + b +
                                 "\r\ncontent-disposition: form-data; name=\"UploadedFile\"; "
                                 "filename=\"LOCAL_7_main.zip\"\r\nContent-Type: "
                                 "Application/octet-string\r\n\r\n" +
                                 content + "\r\n--" + b + "--\r\n";
    // The length covers the whole form and not just the file. The parts around the content take
    // 186 bytes here, so the two rounds announce 186 and 700,187.
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(expected.size()));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies when they differ.
    EXPECT_TRUE(r.body == expected) << "body of " << r.body.size() << " bytes differs";

    // Progress counts every byte written: the request's head and its body, so it ends above the
    // file's size, at exactly what the server received.
    ASSERT_FALSE(progress.empty());
    // The first number is the bare file size, although the second one ends above it.
    EXPECT_EQ(progress.front().first, static_cast<std::int64_t>(size));
    EXPECT_EQ(progress.back().second, static_cast<std::int64_t>(r.head.size() + r.body.size()));
    // Equal neighbours are allowed: a report may repeat the count, but it must not go back.
    for (std::size_t i = 1; i < progress.size(); ++i) {
      EXPECT_LE(progress[i - 1].second, progress[i].second);
    }
    // The callback receives the numeric address and port, although the settings name the host
    // "localhost".
    EXPECT_EQ(connects, std::vector<std::string>{"127.0.0.1:" + std::to_string(port)});
    // The uploader still exists at this point, so the close was reported by the upload itself and
    // not by its destructor.
    EXPECT_EQ(closes, 1);
  }
}

TEST_F(HttpSend, AnswerWithoutConfirmationOrWithErrorStatusIsDeliveredNotRaised) {
  const std::string path = File("b.fbk", "backup");
  server_->Answer(500, "Internal error\r\nquota exceeded\r\n");
  TobrHTTPFileUploader uploader(env_);
  std::vector<std::string> lines;
  // An error status gives false without throwing, and the server's text still reaches lines, so
  // the caller can show the reason.
  EXPECT_FALSE(uploader.UploadFileToOBR(path, lines, ""));
  EXPECT_EQ(lines, (std::vector<std::string>{"Internal error", "quota exceeded"}));
  EXPECT_EQ(uploader.ResultCode, 500);
  // An empty subfolder leaves out the whole query, question mark included.
  EXPECT_EQ(server_->Requests().back().RequestLine(), "POST /scripts/transfer.dll/Upload HTTP/1.1");

  // At client level a 500 is a completed exchange.
  const platform::UniqueFd fd(open(path.c_str(), O_RDONLY));
  TobrHttpSend client(env_);
  lines.clear();
  // The file name is cut after the last backslash or colon, so "C:\dumps\x:y.fbk" is announced as
  // "y.fbk".
  EXPECT_TRUE(client.PostFile(Url(), "f", "C:\\dumps\\x:y.fbk", fd.get(), lines));
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_NE(server_->Requests().back().body.find("name=\"f\"; filename=\"y.fbk\"\r\n"),
            std::string::npos);
  // The folder's secrets name a user, yet the plain client sends no credentials; the uploader is
  // what adds them.
  EXPECT_EQ(server_->Requests().back().Header("Authorization"), "");
}

TEST_F(HttpSend, FailedExchangesRaiseTheSocketErrorAndReportIt) {
  // Larger than what the loopback socket buffers hold, so the close meets the upload midway.
  const std::string big = File("big.fbk", RandomBytes(32 << 20));
  // Each row pairs one cause with the number expected in "Socket error <code>: ". The numbers are
  // libcurl's: 60 for a failed certificate check, 55 for a failed send, 28 for a timeout.
  struct Case {
    const char* name;
    std::string settings;  // more settings lines; the CA is trusted unless "untrusted"
    bool untrusted;
    std::string host;
    TlsTestServer::Behaviour behaviour;
    int code;
  } cases[] = {
      {"untrusted CA", "", true, "localhost", TlsTestServer::Behaviour::kAnswer, 60},
      {"wrong host name", "", false, "127.0.0.1", TlsTestServer::Behaviour::kAnswer, 60},
      {"closed mid-upload", "", false, "localhost", TlsTestServer::Behaviour::kCloseMidBody, 55},
      {"never answers", "SupportTimeoutSeconds=2\n", false, "localhost",
       TlsTestServer::Behaviour::kNeverAnswer, 28},
  };
  for (const Case& c : cases) {
    if (c.untrusted) {
      folder_.WriteSettings("[Settings]\n");
    } else {
      Settings(c.settings);
    }
    // The size matters for the kCloseMidBody row: the server closes after 65,536 of more than 33
    // million bytes, while the client is still sending.
    server_->SetBehaviour(c.behaviour, 64 * 1024);
    TobrHttpSend client(env_);
    std::vector<std::string> errors;
    client.OnSocketError = [&](TobrHttpSend&, const std::string& v) { errors.push_back(v); };
    const platform::UniqueFd fd(open(big.c_str(), O_RDONLY));
    // The entry put in beforehand shows that a failed post neither clears nor extends the caller's
    // list.
    std::vector<std::string> lines{"untouched"};
    const auto start = std::chrono::steady_clock::now();
    const std::string message =
        testing::ErrorOf([&] { client.PostFile(Url(c.host), "f", "big.fbk", fd.get(), lines); });
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    const std::string prefix = "Socket error " + std::to_string(c.code) + ": ";
    // A reset may show as a failed send or a failed receive, whichever comes first.
    if (c.code == 55 && message.starts_with("Socket error 56: ")) {
      EXPECT_EQ(errors.size(), 1u);
    } else {
      EXPECT_TRUE(message.starts_with(prefix)) << c.name << ": " << message;
      // The handler runs exactly once, before the exception reaches the caller, and its text
      // starts with the bare code and a comma, such as "60,".
      ASSERT_EQ(errors.size(), 1u) << c.name;
      EXPECT_TRUE(errors[0].starts_with(std::to_string(c.code) + ",")) << errors[0];
    }
    EXPECT_EQ(lines, std::vector<std::string>{"untouched"}) << c.name;
    if (c.code == 28) {
      // The setting asks for 2 seconds. The lower bound leaves slack for timer rounding, and the
      // wide upper bound still catches a client that ignores the setting and waits much longer.
      EXPECT_GE(seconds.count(), 1.5) << c.name;
      EXPECT_LT(seconds.count(), 20) << c.name;
    }
  }
}

// The Content-Length is fixed when the post begins; a file cut short meanwhile must end the
// request, never send a short body or wait for bytes that will not come.
TEST_F(HttpSend, FileCutShortDuringTheUploadEndsIt) {
  const std::string path = File("shrinks.fbk", RandomBytes(4 << 20));
  // Opened for writing as well, because ftruncate needs it; the client reads through the same
  // descriptor.
  const platform::UniqueFd fd(open(path.c_str(), O_RDWR));
  TobrHttpSend client(env_);
  client.OnConnect = [&](TobrHttpSend&, const std::string&) {
    // Runs once the connection stands, when the length is already fixed from 4 MiB but only 1 MiB
    // is left to read. The ASSERT leaves just this lambda and not the test.
    ASSERT_EQ(ftruncate(fd.get(), 1 << 20), 0);
  };
  std::vector<std::string> lines;
  EXPECT_EQ(testing::ErrorOf([&] { client.PostFile(Url(), "f", "s.fbk", fd.get(), lines); }),
            "Socket error 42: The file became shorter while it was sent");
  // The server records the cut request when it sees the connection end, a moment later.
  auto requests = server_->Requests();
  // Waits at most 200 times 10 ms, about 2 seconds, and stops as soon as the record appears.
  for (int i = 0; i < 200 && requests.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    requests = server_->Requests();
  }
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_LT(requests[0].body_size, 4 << 20);
}

TEST_F(HttpSend, MissingSupportSettingFailsClearlyWithoutSending) {
  const std::string path = File("b.fbk", "backup");
  for (const char* missing : {"SupportHost", "SupportUser", "SupportPassword"}) {
    std::string lines;
    for (const char* key : {"SupportHost", "SupportUser", "SupportPassword"}) {
      // Leaves out one key per round and gives the other two a value, so the message has to name
      // exactly the missing one.
      if (std::string(key) != missing) lines += std::string(key) + "=x\n";
    }
    testing::WriteSecretsFile(folder_, lines);
    TobrHTTPFileUploader uploader(env_);
    std::vector<std::string> result;
    EXPECT_EQ(testing::ErrorOf([&] { uploader.UploadFileToOBR(path, result, ""); }),
              std::string(missing) + " not specified in " + folder_.ProgramFile() + ".secrets");
  }
  // No round may have opened a connection, so the settings are checked before anything is sent.
  EXPECT_EQ(server_->Connections(), 0);
}

TEST_F(HttpSend, PlainPostFileNamesTheFileAsGivenAndUsesNoSettingsOfTheObject) {
  const std::string path = File("plain.fbk", "12345");
  TobrHttpSend client(env_);
  // Set only to show that this overload ignores them: neither value may appear in the request.
  client.UserName = "someone";
  client.UserAgent = "Custom";
  std::vector<std::string> lines;
  std::string error;
  // This overload takes a path instead of a descriptor and reports a failed exchange through its
  // result and error text instead of an exception.
  EXPECT_TRUE(client.PostFile(Url(), "F", path, lines, error)) << error;
  const RecordedRequest r = server_->Requests().back();
  EXPECT_EQ(r.Header("Authorization"), "");
  EXPECT_NE(r.Header("User-Agent"), "Custom");
  // The full path is announced, folder included, unlike the descriptor overload, which shortens
  // the name.
  EXPECT_NE(r.body.find("filename=\"" + path + "\"\r\n"), std::string::npos) << r.body;
  // Here the first digit may be 0 to 7, so the eight hex digits form a number below 2^31. The
  // uploader's boundary is narrower and starts with 0.
  EXPECT_TRUE(std::regex_search(r.Header("Content-Type"),
                                std::regex("boundary=[0-7][0-9A-F]{7}_Synapse_boundary$")));

  server_->SetBehaviour(TlsTestServer::Behaviour::kCloseMidBody, 0);
  // The certificate check fails during the TLS handshake, before a request is sent, so the
  // server's close-mid-body setting plays no part.
  EXPECT_FALSE(client.PostFile(Url("127.0.0.1"), "F", path, lines, error));
  EXPECT_TRUE(error.starts_with("Socket error 60: ")) << error;
  // A file that cannot be opened throws even in this overload. rfind with position 0 can match
  // only at the start, so a result of 0 means the message begins with that text.
  EXPECT_EQ(testing::ErrorOf([&] {
              client.PostFile(Url(), "F", path + ".gone", lines, error);
            }).rfind("Cannot open file", 0),
            0u);
}

TEST_F(HttpSend, GetOperationsDeliverTheBody) {
  server_->Answer(404, "line one\r\nline two\n");
  TobrHttpSend client(env_);
  std::vector<std::string> lines;
  // A 404 is still a completed exchange, so the result is true. Both CR LF and a bare LF end a
  // line, and the final one adds no empty entry.
  EXPECT_TRUE(client.GetText(Url(), lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"line one", "line two"}));
  EXPECT_EQ(server_->Requests().back().RequestLine(), "GET /in HTTP/1.1");
  std::string binary = "old";
  // The binary form keeps the line ends as they came and replaces the old content of the string,
  // whereas PostURL below appends to it.
  EXPECT_TRUE(client.GetBinary(Url(), binary));
  EXPECT_EQ(binary, "line one\r\nline two\n");
  const std::string target = folder_.Folder() + "/got.txt";
  EXPECT_TRUE(client.GetFile(Url(), target));
  EXPECT_EQ(testing::ReadFile(target), "line one\r\nline two\n");
  std::string appended = "x";
  EXPECT_TRUE(client.PostURL(Url(), "a=1&b=%20", appended));
  EXPECT_EQ(appended, "xline one\r\nline two\n");
  const RecordedRequest r = server_->Requests().back();
  // The data goes out as given: "%20" is not encoded a second time.
  EXPECT_EQ(r.body, "a=1&b=%20");
  EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(HttpSend, UploadGoesThroughTheProxyOfTheEnvironment) {
  const std::string path = File("p.fbk", RandomBytes(100'000));
  testing::Tinyproxy proxy(folder_.Folder());
  // The proxy is asked for "localhost" and not for an address, so looking up the server's name is
  // left to it.
  const std::string connect = "CONNECT localhost:" + std::to_string(server_->Port()) + " HTTP/1.1";
  for (const char* variable : {"https_proxy", "HTTPS_PROXY"}) {
    // One round uses a full URL with a trailing slash and the other a bare host:port; both must
    // give the same ProxyHost and ProxyPort.
    const auto value = std::string(variable) == "https_proxy" ? "http://" + proxy.Address() + "/"
                                                              : proxy.Address();
    // Clears both names first, so the second round cannot succeed through the variable left by the
    // first.
    env_.variables.proxies.erase("https_proxy");
    env_.variables.proxies.erase("HTTPS_PROXY");
    env_.variables.proxies[variable] = value;
    TobrHTTPFileUploader uploader(env_);
    std::vector<std::string> lines;
    EXPECT_TRUE(uploader.UploadFileToOBR(path, lines, "")) << variable;
    EXPECT_EQ(uploader.ProxyHost, "127.0.0.1");
    EXPECT_EQ(uploader.ProxyPort, std::to_string(proxy.Port()));
    // Through the tunnel the request arrives as it would directly.
    const RecordedRequest r = server_->Requests().back();
    EXPECT_EQ(r.RequestLine(), "POST /scripts/transfer.dll/Upload HTTP/1.1");
    // The server counted as many body bytes as the header announced, so the tunnel cut nothing
    // off.
    EXPECT_EQ(r.body_size, std::stoll(r.Header("Content-Length")));
  }
  // One tunnel per upload. Both entries are equal because the server, and so its port, stays the
  // same for both rounds.
  EXPECT_EQ(proxy.Connects(), (std::vector<std::string>{connect, connect}));
}

TEST_F(HttpSend, ProxyIsLookedUpOncePerProtocolTextAndKeptOnceFound) {
  // Writing a file into each subfolder makes that folder exist, so each proxy gets one of its own
  // to work in.
  folder_.WriteFile("first/.keep", "");
  folder_.WriteFile("second/.keep", "");
  testing::Tinyproxy first(folder_.Folder() + "/first"), second(folder_.Folder() + "/second");
  const std::string tail = "localhost:" + std::to_string(server_->Port()) + "/in";
  TobrHttpSend client(env_);
  std::vector<std::string> lines;
  auto get = [&](const std::string& scheme) {
    // The scheme's letter case is the only part of the URL that varies between the calls. The
    // ASSERT returns from the lambda alone, so the counts below are still checked.
    ASSERT_TRUE(client.GetText(scheme + "://" + tail, lines)) << scheme;
  };
  // Set after the client was made, so the lookup has to happen at the first request and not in the
  // constructor.
  env_.variables.proxies["https_proxy"] = first.Address();
  get("HTTPS");
  {
    // The same protocol text: no new lookup, so the changed setting is not seen.
    env_.variables.proxies["https_proxy"] = second.Address();
    get("HTTPS");
    // Two requests gave two CONNECTs, so a tunnel is not reused for the next request.
    EXPECT_EQ(first.Connects().size(), 2u);
    EXPECT_EQ(second.Connects().size(), 0u);
    // Another letter case is another protocol text: looked up again.
    get("https");
    // The new spelling reads the changed variable, and the proxy found there replaces the first
    // one.
    EXPECT_EQ(second.Connects().size(), 1u);
  }
  env_.variables.proxies.erase("https_proxy");
  // A lookup that finds nothing keeps the proxy found before.
  get("Https");
  // "Https" is a third spelling, so it is looked up although the variable is gone. The first proxy
  // stays at 2 while the second rises from 1 to 2, which shows that the latest proxy found was
  // kept.
  EXPECT_EQ(first.Connects().size(), 2u);
  EXPECT_EQ(second.Connects().size(), 2u);
  // The four requests make two connections through each proxy, and none is missing or extra at the
  // server.
  EXPECT_EQ(server_->Connections(), 4);
}

}  // namespace
}  // namespace rostermark
