// The method examples of README.md, run as written: every "curl http://localhost:8080/..." line of
// the method reference is sent, in the README's order, to the real service program, and every
// value that the answer line below it shows must come back in the real answer.
//
// The program runs from a folder of the test's own against real servers: the private Firebird
// server of the "firebird" fixture, where the alias "stock" names a fresh database; a second
// private Firebird server run by an init script as the Firebird service that Start, Stop and
// Restart drive (the tests cannot drive Debian's own unit); and an HTTPS support server of the
// test's own for SendDatabaseHome. What a reader adapts, the test adapts: $CLID and $SID become a
// client ID and a SID made just before, localhost:8080 the program's port, and the Debian paths of
// the examples (the database of "stock", /var/backups/firebird) files and folders of the test's.
// The private servers take their port and password from the settings (FirebirdPort,
// CustomPassword), as an administrator sets them for a server of their own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "firebird/run_command.h"
#include "platform/command_line.h"
#include "support/child_program.h"
#include "support/firebird_server.h"
#include "support/http_client.h"
#include "support/init_scripts.h"
#include "support/program_folder.h"
#include "support/time_auth_support.h"
#include "support/tls_server.h"

namespace rostermark {
namespace {

using nlohmann::json;

constexpr char kHost[] = "http://localhost:8080";
constexpr char kService[] = "FirebirdServerFirebird 2.5";
// The Debian paths the examples name.
constexpr char kDebianDatabase[] = "/var/lib/firebird/3.0/data/stock.fdb";
constexpr char kDebianBackups[] = "/var/backups/firebird";

struct Example {
  std::string method;  // the section's method
  std::string url;     // the curl line's URL
  std::string answer;  // the line below it
};

// The examples of the README's method reference, in order.
std::vector<Example> ReadExamples() {
  std::ifstream in(std::string(RM_SOURCE_DIR) + "/README.md");
  std::vector<Example> examples;
  std::string method;
  bool in_reference = false, answer_next = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("## ")) in_reference = line == "## Method reference";
    if (!in_reference) continue;
    if (answer_next) {
      examples.back().answer = line.starts_with("    ") ? line.substr(4) : "";
      answer_next = false;
    } else if (line.starts_with("### `") && line.ends_with("`")) {
      method = line.substr(5, line.size() - 6);
    } else if (line.starts_with("    curl ")) {
      examples.push_back({method, line.substr(9), ""});
      answer_next = true;
    }
  }
  return examples;
}

// An answer line as JSON. Outside strings, "..." stands for fields left out: it is dropped with
// its comma. Inside strings it stays (see Matches). Discarded when the line is no JSON then.
json ParseShortened(const std::string& line) {
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < line.size()) {
        out += line[++i];
      } else if (c == '"') {
        in_string = false;
      }
    } else if (line.compare(i, 3, "...") == 0) {
      i += 2;
      if (!out.empty() && out.back() == ',') {
        out.pop_back();
      } else if (i + 1 < line.size() && line[i + 1] == ',') {
        ++i;
      }
    } else {
      in_string = c == '"';
      out += c;
    }
  }
  return json::parse(out, nullptr, false);
}

// True iff text is pattern with each "..." in it standing for any text (none included).
bool Matches(const std::string& pattern, const std::string& text) {
  std::vector<std::string> parts;
  for (std::size_t from = 0;;) {
    const auto at = pattern.find("...", from);
    parts.push_back(pattern.substr(from, at == std::string::npos ? at : at - from));
    if (at == std::string::npos) break;
    from = at + 3;
  }
  if (parts.size() == 1) return pattern == text;
  if (!text.starts_with(parts.front())) return false;
  std::size_t at = parts.front().size();
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    at = text.find(parts[i], at);
    if (at == std::string::npos) return false;
    at += parts[i].size();
  }
  return text.size() >= at + parts.back().size() && text.ends_with(parts.back());
}

// Values that differ from run to run, compared by their form only: figures and time stamps (each
// run of digits stands for any run of digits) and SIDs (64 lower-case hexadecimal digits).
enum class Form { kDigits, kSid };
const std::map<std::pair<std::string, std::string>, Form>& Varying() {
  static const std::map<std::pair<std::string, std::string>, Form> varying = {
      {{"BackupDatabase", "FValue"}, Form::kDigits},  // the archive's time stamp
      {{"DatabaseSize", "FValue"}, Form::kDigits},
      {{"DriveInfo", "FFreeSpace"}, Form::kDigits},
      {{"MemoryStatus", "FAvailPhys"}, Form::kDigits},
      {{"MemoryStatus", "FMemoryLoad"}, Form::kDigits},
      {{"MemoryStatus", "FTotalPhys"}, Form::kDigits},
      {{"SID", "FSID"}, Form::kSid},
  };
  return varying;
}

bool SameForm(Form form, const json& shown, const json& real) {
  if (form == Form::kSid) {
    static const std::regex sid("[0-9a-f]{64}");
    return shown.is_string() && real.is_string() &&
           std::regex_match(shown.get<std::string>(), sid) &&
           std::regex_match(real.get<std::string>(), sid);
  }
  static const std::regex digits("[0-9]+");
  return shown.type() == real.type() && std::regex_replace(shown.dump(), digits, "#") ==
                                            std::regex_replace(real.dump(), digits, "#");
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Runs a tool of the private server as SYSDBA; fails the test with its output when it fails.
void RunTool(const std::vector<std::string>& command) {
  const ToolOutcome outcome = RunCommandCollecting(
      command, {{"ISC_USER", "SYSDBA"}, {"ISC_PASSWORD", testing::FirebirdPassword()}});
  std::string shown = command.empty() ? std::string() : command.front();
  for (std::size_t i = 1; i < command.size(); ++i) {
    shown += " " + platform::QuoteArgument(command[i]);
  }
  ASSERT_EQ(outcome.code, 0) << shown << "\n" << outcome.output;
}

// The port of the fixture's server, as its own firebird.conf names it.
int FixturePort() {
  std::ifstream in(testing::FirebirdStateDir() + "/root/firebird.conf");
  static const std::regex entry(R"(\s*RemoteServicePort\s*=\s*([0-9]+)\s*)");
  std::smatch match;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_match(line, match, entry)) return std::stoi(match[1]);
  }
  return 0;
}

class ReadmeExamples : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_port_ = FixturePort();
    ASSERT_NE(fixture_port_, 0) << "no private Firebird server in " << testing::FirebirdStateDir();
    const std::string install = Path("fb/Firebird_2_5/");
    std::filesystem::create_directories(install + "bin");
    for (const char* tool : {"bin/gfix", "bin/gbak", "bin/gstat", "bin/isql"}) {
      std::filesystem::create_symlink(testing::FirebirdInstallFolder() + tool, install + tool);
    }
    database_ = Path("data/stock.fdb");
    backups_ = Path("backups");  // made by BackupDatabase, as the README says
    folder_.WriteFile("fb/Firebird_2_5/aliases.conf", "stock = " + database_ + "\n");
    folder_.WriteFile("registry.reg",
                      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\"
                      "Firebird Project\\Firebird Server\\Instances]\n\"Firebird 2.5\"=\"" +
                          install + "\"\n");
    // A fresh database, as an administrator makes one with isql.
    std::filesystem::create_directories(Path("data"));
    folder_.WriteFile("create.sql", "create database '" + Server(database_) + "';\n");
    ASSERT_NO_FATAL_FAILURE(RunTool({"/usr/bin/isql-fb", "-q", "-b", "-i", Path("create.sql")}));

    // The Firebird service of Start, Stop and Restart: an init script running a private server.
    scripts_ = std::make_unique<testing::InitScripts>(Path("init.d"));
    scripts_->AddFirebird("rm-firebird", Path("service-firebird"), testing::FreePort());

    certificates_ = testing::MakeTestCertificates(folder_.Folder());
    support_ = std::make_unique<testing::TlsTestServer>(certificates_);
    testing::WriteSecretsFile(folder_,
                              std::string("LeadingSalt=") + testing::kTestLeadingSalt +
                                  "\nTrailingSalt=" + testing::kTestTrailingSalt +
                                  "\nSupportHost=localhost:" + std::to_string(support_->Port()) +
                                  "\nSupportUser=site0\nSupportPassword=upload\n");
    port_ = testing::FreePort();
    folder_.WriteSettings("[Settings]\nPortNumber=" + std::to_string(port_) +
                          "\nLocalNumber=0\nFirebirdPort=" + std::to_string(fixture_port_) +
                          "\nCustomPassword=" + testing::FirebirdPassword() + "\nSupportCAFile=" +
                          certificates_.ca_file + "\n[Services]\n" + kService + "=rm-firebird\n");
    chmod(folder_.SettingsFile().c_str(), 0600);

    std::vector<std::string> environment = scripts_->ChildEnvironment();
    environment.push_back("ROSTERMARK_REGISTRY=" + Path("registry.reg"));
    program_ = std::make_unique<testing::ChildProgram>(folder_.Folder(), std::vector<std::string>{},
                                                       environment);
    ASSERT_TRUE(program_->WaitForEvent("4 Enter Service Execute")) << program_->Stderr();
  }

  void TearDown() override {
    if (program_) {
      program_->Signal(SIGTERM);
      program_->Wait();
      if (HasFailure()) std::cerr << "The program's event log:\n" << program_->Stderr();
      program_.reset();
    }
    std::system(("sh '" RM_FIREBIRD_FIXTURE_SCRIPT_DIR "/firebird-stop.sh' '" +
                 Path("service-firebird") + "' >/dev/null 2>&1")
                    .c_str());
    scripts_.reset();
  }

  std::string Path(const std::string& relative) const { return folder_.Folder() + "/" + relative; }
  // The fixture server's connection string of a database file.
  std::string Server(const std::string& file) const {
    return "localhost/" + std::to_string(fixture_port_) + ":" + file;
  }

  std::string Sid() {
    const json body = json::parse(testing::Get(port_, "/datasnap/rest/TServerMonitor/SID").body);
    return body["result"][0]["fields"]["FSID"];
  }

  // Sends the example's request and compares the answer with the one shown.
  void Run(const Example& example) {
    SCOPED_TRACE(example.method + ": curl " + example.url);
    ASSERT_TRUE(example.url.starts_with(kHost));
    std::string target = example.url.substr(sizeof(kHost) - 1);
    if (target.find("$CLID") != std::string::npos) {
      ReplaceAll(target, "$CLID", testing::ClientIdOfSid(Sid()));
    }
    if (target.find("$SID") != std::string::npos) ReplaceAll(target, "$SID", Sid());
    ReplaceAll(target, testing::EncodeSegment(kDebianDatabase), testing::EncodeSegment(database_));
    ReplaceAll(target, testing::EncodeSegment(kDebianBackups), testing::EncodeSegment(backups_));
    ASSERT_EQ(target.find('$'), std::string::npos) << "a value the test does not make";

    const json shown = ParseShortened(example.answer);
    ASSERT_TRUE(shown.is_object()) << "the answer line is no JSON: " << example.answer;
    const testing::RawResponse response = testing::Get(port_, target);
    ASSERT_EQ(response.status, 200) << response.body;
    const json body = json::parse(response.body, nullptr, false);
    ASSERT_TRUE(body.is_object() && body.contains("result")) << response.body;
    if (shown.contains("result")) {  // a method that answers a text
      EXPECT_EQ(body, shown);
      return;
    }
    const json& fields = body["result"][0]["fields"];
    for (const auto& [name, value] : shown.items()) {
      ASSERT_TRUE(fields.contains(name)) << name << " missing in " << response.body;
      const auto varying = Varying().find({example.method, name});
      json expected = value;
      if (expected.is_string()) {
        std::string text = expected;
        ReplaceAll(text, kDebianDatabase, database_);
        ReplaceAll(text, kDebianBackups, backups_);
        expected = text;
      }
      if (varying != Varying().end()) {
        EXPECT_TRUE(SameForm(varying->second, expected, fields[name]))
            << name << ": shown " << expected << ", answered " << fields[name];
      } else if (expected.is_string() && fields[name].is_string()) {
        EXPECT_TRUE(Matches(expected.get<std::string>(), fields[name].get<std::string>()))
            << name << ": shown " << expected << ", answered " << fields[name];
      } else {
        EXPECT_EQ(fields[name], expected) << name;
      }
    }
  }

  testing::ProgramFolder folder_;
  int fixture_port_ = 0;
  std::uint16_t port_ = 0;
  std::string database_;
  std::string backups_;
  std::unique_ptr<testing::InitScripts> scripts_;
  testing::TestCertificates certificates_;
  std::unique_ptr<testing::TlsTestServer> support_;
  std::unique_ptr<testing::ChildProgram> program_;
};

TEST_F(ReadmeExamples, RunAsWrittenAndAnswerAsShown) {
  const std::vector<Example> examples = ReadExamples();
  ASSERT_FALSE(examples.empty());
  std::map<std::string, Example> by_method;
  for (const Example& example : examples) by_method[example.method] = example;
  for (const Example& example : examples) {
    ASSERT_FALSE(example.answer.empty())
        << example.method << ": no answer line below the curl line";
    if (example.method == "Online") {
      // Online brings back a database that was shut down: the README's Shutdown runs first.
      ASSERT_EQ(by_method.count("Shutdown"), 1u);
      Run(by_method["Shutdown"]);
    }
    if (example.method == "SendDatabaseHome") {
      // The README's nightly gbak backup in the folder searched (through the private server:
      // Debian's password file and alias are not the test's).
      RunTool({testing::FirebirdInstallFolder() + "bin/gbak", "-b", Server(database_),
               backups_ + "/stock.fbk"});
    }
    Run(example);
  }
  // The upload was real: the support server received the backup under the site's number.
  const auto requests = support_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].body.find("filename=\"LOCAL_0_stock.zip\""), std::string::npos);
}

}  // namespace
}  // namespace rostermark
