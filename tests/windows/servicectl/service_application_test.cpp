// The service application on Wine's service control manager: service_program.exe (beside this
// test program) installed with /INSTALL, started, paused, continued and stopped through the
// manager, and removed with /UNINSTALL. Its handler calls come back from the file it writes;
// the states come from polling the manager.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/win32_text.h"

namespace {

using rostermark::platform::Utf8Text;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Must equal the service name service_program.cpp hands to RunServiceApplication, or the tests
// would open a service that was never installed.
constexpr wchar_t kName[] = L"RmTestService";
// The last part of the key is the service's display name, not kName, so it has to change together
// with the display name in service_program.cpp.
constexpr wchar_t kEventSource[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Rostermark Test Service";

// Keeps the trailing backslash, so a file name can be appended directly: C:\t\tests.exe gives
// C:\t\. The first resize cuts the buffer to the length the system returned, without the
// terminator.
std::wstring OwnFolder() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

// Lets unique_ptr own a service manager or service handle. Closing only gives up the handle; it
// neither stops nor deletes the service.
struct CloseScHandle {
  void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ScHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, CloseScHandle>;

// Records every change of the service's state the manager reports, from the state it has when
// made until stopped.
class StatePoller {
 public:
  // The first poll runs on the caller's thread, before the constructor returns. A poller made
  // before a control is sent therefore has the earlier state as its first entry, which the
  // expected lists rely on. The handle is borrowed and must stay open until Stop.
  explicit StatePoller(SC_HANDLE service) : service_(service) {
    Poll();
    thread_ = std::thread([this] {
      while (!done_) {
        std::this_thread::sleep_for(milliseconds(5));
        Poll();
      }
    });
  }
  ~StatePoller() { Stop(); }
  // May be called again: after the first join the thread is no longer joinable, so the
  // destructor's call does nothing more.
  void Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<DWORD> States() {
    std::lock_guard<std::mutex> lock(lock_);
    return states_;
  }
  // True iff some pending state came without a wait hint for the manager.
  bool PendingWithoutWaitHint() {
    std::lock_guard<std::mutex> lock(lock_);
    return pending_without_hint_;
  }
  // Waits until the poller has seen the service reach state (true) or 10 s pass, so that a
  // state which lasts until the next control is always among the States.
  bool WaitFor(DWORD state) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(10);
    do {
      {
        std::lock_guard<std::mutex> lock(lock_);
        if (!states_.empty() && states_.back() == state) return true;
      }
      std::this_thread::sleep_for(milliseconds(5));
    } while (steady_clock::now() < deadline);
    return false;
  }

 private:
  void Poll() {
    SERVICE_STATUS status{};
    // A failed query adds nothing to the record; the next round simply asks again.
    if (!QueryServiceStatus(service_, &status)) return;
    std::lock_guard<std::mutex> lock(lock_);
    const DWORD state = status.dwCurrentState;
    // Checked at every poll, not just when the state changes, so a hint that falls to zero midway
    // through a pending state is caught too.
    if ((state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
         state == SERVICE_PAUSE_PENDING || state == SERVICE_CONTINUE_PENDING) &&
        status.dwWaitHint == 0) {
      pending_without_hint_ = true;
    }
    // Compares with the last entry only: a pending state of 300 ms, polled many times, gives one
    // entry, while a state that comes back later, such as running after paused, is entered again.
    if (states_.empty() || states_.back() != status.dwCurrentState) {
      states_.push_back(status.dwCurrentState);
    }
  }
  SC_HANDLE service_;
  // Set by the test's thread and read by the polling thread without the lock, hence atomic.
  std::atomic<bool> done_{false};
  std::mutex lock_;
  std::vector<DWORD> states_;
  bool pending_without_hint_ = false;
  std::thread thread_;
};

class ServiceApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program appends to .calls and obeys the other two files whenever they exist, so
    // leftovers of an earlier test would change both the log and the behaviour. A file that isn't
    // there makes DeleteFileW fail, which is fine here.
    for (const wchar_t* suffix : {L".calls", L".fail-start", L".refuse-pause"}) {
      DeleteFileW((program_ + suffix).c_str());
    }
  }

  // Whatever a failed test left: stopped and deleted, so that the prefix can end.
  void TearDown() override {
    // Opened anew because a test may have failed between installing and opening. Null is the
    // normal result after a test that uninstalled the service itself.
    service_.reset(OpenServiceW(manager_.get(), kName, SERVICE_ALL_ACCESS));
    const SC_HANDLE service = service_.get();
    if (service == nullptr) return;
    SERVICE_STATUS status{};
    // Fails for a service that is already stopped; the result is ignored, and the wait below then
    // returns at once.
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    WaitForState(service, SERVICE_STOPPED);
    DeleteService(service);
  }

  // Runs the service program with the arguments; its exit code (-1 when it did not end in 10 s).
  int RunProgram(const std::wstring& arguments) {
    // The quotes keep a path with spaces as one argument. CreateProcessW may write into the
    // command line, so it gets this string's own buffer.
    std::wstring command = L"\"" + program_ + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program_.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
      ADD_FAILURE() << "cannot start the service program: " << GetLastError();
      return -1;
    }
    // Stays -1 when the wait times out, even though the process is then ended with 99, so a hang
    // can't be mistaken for the program's own 0 or 1.
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process.hProcess, &code);
    } else {
      TerminateProcess(process.hProcess, 99);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
  }

  // Polls until the manager reports state (true) or 10 s pass.
  static bool WaitForState(SC_HANDLE service, DWORD state, SERVICE_STATUS* last = nullptr) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(10);
    SERVICE_STATUS status{};
    do {
      if (QueryServiceStatus(service, &status) && status.dwCurrentState == state) {
        if (last != nullptr) *last = status;
        return true;
      }
      std::this_thread::sleep_for(milliseconds(5));
    } while (steady_clock::now() < deadline);
    return false;
  }

  // Installs the service program (/INSTALL /SILENT) and opens its service as service_.
  void InstallAndOpen() {
    ASSERT_EQ(RunProgram(L"/INSTALL /SILENT"), 0);
    ASSERT_NE(manager_.get(), nullptr) << GetLastError();
    service_.reset(OpenServiceW(manager_.get(), kName, SERVICE_ALL_ACCESS));
    ASSERT_NE(service_.get(), nullptr) << GetLastError();
  }

  std::string Calls() const {
    std::ifstream in(std::filesystem::path(program_ + L".calls"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The service program checks only whether the file can be opened; the content doesn't matter.
  void Touch(const wchar_t* suffix) const {
    std::ofstream(std::filesystem::path(program_ + suffix)) << "1\n";
  }

  const std::wstring program_ = OwnFolder() + L"service_program.exe";
  // Declared before service_, so the service handle is closed first when the fixture is destroyed.
  const ScHandle manager_{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
  ScHandle service_;
};

TEST_F(ServiceApplicationTest, InstallsRunsPausesContinuesStopsAndUninstalls) {
  ASSERT_NO_FATAL_FAILURE(InstallAndOpen());
  {
    const SC_HANDLE service = service_.get();

    // The strings config points to lie in this same buffer, so they must be checked before the
    // description query below overwrites it.
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    ASSERT_TRUE(QueryServiceConfigW(service, config, buffer.size(), &needed));
    EXPECT_EQ(Utf8Text(config->lpBinaryPathName), Utf8Text(L"\"" + program_ + L"\""));
    EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(config->dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
    EXPECT_EQ(Utf8Text(config->lpDisplayName), "Rostermark Test Service");
    ASSERT_TRUE(QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, buffer.data(),
                                     buffer.size(), &needed));
    EXPECT_EQ(Utf8Text(reinterpret_cast<SERVICE_DESCRIPTIONW*>(buffer.data())->lpDescription),
              "Writes each handler call to a file");

    wchar_t message_file[MAX_PATH] = {};
    // In bytes, not characters, as RegGetValueW counts.
    DWORD size = sizeof(message_file);
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kEventSource, L"EventMessageFile",
                           RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, message_file, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(Utf8Text(message_file), Utf8Text(program_));

    // Made before the start so that the stopped state opens the list.
    StatePoller poller(service);
    ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
    // Each control waits for the state before it to be recorded, so no lasting state is skipped
    // and the service is ready for the next control.
    ASSERT_TRUE(poller.WaitFor(SERVICE_RUNNING));
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_PAUSE, &status)) << GetLastError();
    ASSERT_TRUE(poller.WaitFor(SERVICE_PAUSED));
    // Asked while paused, the service says so again and changes nothing.
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_INTERROGATE, &status));
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_CONTINUE, &status));
    ASSERT_TRUE(poller.WaitFor(SERVICE_RUNNING));
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    SERVICE_STATUS stopped{};
    // Uses WaitForState because the exit code is needed, and the poller keeps only states.
    ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED, &stopped));
    poller.Stop();

    EXPECT_EQ(stopped.dwWin32ExitCode, static_cast<DWORD>(NO_ERROR));
    // Running appears twice, before and after the pause; the interrogate adds no entry because the
    // state stays paused.
    const std::vector<DWORD> expected = {
        SERVICE_STOPPED,       SERVICE_START_PENDING, SERVICE_RUNNING,
        SERVICE_PAUSE_PENDING, SERVICE_PAUSED,        SERVICE_CONTINUE_PENDING,
        SERVICE_RUNNING,       SERVICE_STOP_PENDING,  SERVICE_STOPPED};
    EXPECT_EQ(poller.States(), expected);
    EXPECT_FALSE(poller.PendingWithoutWaitHint());
  }
  service_.reset();  // an open handle would hold the deleted service until it closes

  // Other case and a dash instead of the slash: the switches must work in this spelling too.
  ASSERT_EQ(RunProgram(L"-uninstall -silent"), 0);
  const ScHandle gone(OpenServiceW(manager_.get(), kName, SERVICE_QUERY_STATUS));
  // Read before any other system call can replace it.
  const DWORD open_error = GetLastError();
  EXPECT_EQ(gone.get(), nullptr);
  EXPECT_EQ(open_error, static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEventSource, 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);

  // Three runs of the program append to one file: install, service, uninstall. "stop" precedes
  // "execute end" because ServiceExecute loops until its thread is terminated, which follows the
  // stop handler.
  EXPECT_EQ(Calls(),
            "before install\nafter install\nstart\nexecute\npause\ncontinue\nstop\n"
            "execute end\nbefore uninstall\nafter uninstall\n");
}

TEST_F(ServiceApplicationTest, RefusedPauseReportsRunningAgain) {
  Touch(L".refuse-pause");
  ASSERT_NO_FATAL_FAILURE(InstallAndOpen());
  const SC_HANDLE service = service_.get();
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));

  StatePoller poller(service);
  SERVICE_STATUS status{};
  // Succeeds although the pause is refused: the refusal shows only in the states and the log.
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_PAUSE, &status));
  // The poller starts with running, so without this wait the next one would return at once on that
  // old entry.
  ASSERT_TRUE(poller.WaitFor(SERVICE_PAUSE_PENDING));
  ASSERT_TRUE(poller.WaitFor(SERVICE_RUNNING));
  poller.Stop();
  const std::vector<DWORD> expected = {SERVICE_RUNNING, SERVICE_PAUSE_PENDING, SERVICE_RUNNING};
  EXPECT_EQ(poller.States(), expected);

  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));
  // No uninstall lines, since TearDown deletes the service through the manager and not through the
  // program.
  EXPECT_EQ(Calls(),
            "before install\nafter install\nstart\nexecute\npause (refused)\nstop\n"
            "execute end\n");
}

TEST_F(ServiceApplicationTest, StartThatFailsEndsStoppedWithTheExitCode) {
  Touch(L".fail-start");
  ASSERT_NO_FATAL_FAILURE(InstallAndOpen());
  const SC_HANDLE service = service_.get();
  StatePoller poller(service);
  StartServiceW(service, 0, nullptr);
  // The service is stopped before the start as well; without this wait the one for stopped could
  // succeed before anything has happened.
  ASSERT_TRUE(poller.WaitFor(SERVICE_START_PENDING));
  SERVICE_STATUS stopped{};
  ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED, &stopped));
  poller.Stop();

  // This value tells the reader of the status that the service's own code is in
  // dwServiceSpecificExitCode.
  EXPECT_EQ(stopped.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
  EXPECT_EQ(stopped.dwServiceSpecificExitCode, 1u);
  const std::vector<DWORD> expected = {SERVICE_STOPPED, SERVICE_START_PENDING, SERVICE_STOPPED};
  EXPECT_EQ(poller.States(), expected);
  // Neither "execute" nor "stop" follows: after a failed start the service ends without running
  // them.
  EXPECT_EQ(Calls(), "before install\nafter install\nstart (failed)\n");
}

TEST_F(ServiceApplicationTest, SwitchesThatCannotBeCarriedOutExitWithOne) {
  ASSERT_EQ(RunProgram(L"/install /silent"), 0);
  EXPECT_EQ(RunProgram(L"/INSTALL /SILENT"), 1);  // already there
  ASSERT_EQ(RunProgram(L"/UNINSTALL /SILENT"), 0);
  EXPECT_EQ(RunProgram(L"/UNINSTALL /SILENT"), 1);  // no longer there
  // The four runs write 2, 1, 2 and 1 lines: the before handler runs even when the switch then
  // fails, the after handler only on success.
  EXPECT_EQ(Calls(),
            "before install\nafter install\nbefore install\nbefore uninstall\nafter uninstall\n"
            "before uninstall\n");
}

}  // namespace
