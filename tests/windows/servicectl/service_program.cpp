// A service program for the service application's tests under Wine: a module that appends the
// name of each handler it runs, one line each, to <program>.calls beside the program file.
// Files beside the program steer it: <program>.fail-start makes ServiceStart report that it
// did not start, <program>.refuse-pause makes ServicePause refuse. Start, pause, continue and
// stop take 300 ms each, so that a test polling the manager sees their pending states.
#include <windows.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "servicectl/service_application.h"

namespace {

using rostermark::servicectl::ServiceModule;
using rostermark::servicectl::ServiceThread;

class CallLog : public ServiceModule {
 public:
  explicit CallLog(std::string program) : program_(std::move(program)) {}

  void ServiceBeforeInstall() override { Write("before install"); }
  void ServiceAfterInstall() override { Write("after install"); }
  void ServiceBeforeUninstall() override { Write("before uninstall"); }
  void ServiceAfterUninstall() override { Write("after uninstall"); }
  void ServiceStart(bool& started) override {
    started = !Exists(".fail-start");
    Write(started ? "start" : "start (failed)");
    Linger();
  }
  void ServiceExecute(ServiceThread& thread) override {
    Write("execute");
    while (!thread.Terminated()) thread.ProcessRequests(true);
    Write("execute end");
  }
  void ServiceStop(bool& stopped) override {
    stopped = true;
    Write("stop");
    Linger();
  }
  void ServicePause(bool& paused) override {
    paused = !Exists(".refuse-pause");
    Write(paused ? "pause" : "pause (refused)");
    Linger();
  }
  void ServiceContinue(bool& continued) override {
    continued = true;
    Write("continue");
    Linger();
  }
  void ServiceShutdown() override { Write("shutdown"); }

 private:
  static void Linger() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }
  bool Exists(const char* suffix) const { return std::ifstream(program_ + suffix).good(); }
  void Write(const char* call) const {
    std::ofstream(program_ + ".calls", std::ios::app) << call << '\n';
  }
  std::string program_;
};

}  // namespace

int main(int argc, char** argv) {
  const rostermark::platform::Env& env = rostermark::platform::RealEnv();
  CallLog module(env.Files().program);
  return rostermark::servicectl::RunServiceApplication(
      env, module,
      {"RmTestService", "Writes each handler call to a file", "", "Rostermark Test Service"},
      std::vector<std::string>(argv + 1, argv + argc));
}
