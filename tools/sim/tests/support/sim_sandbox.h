// Test helpers: SimSandbox runs the simulator in-process over a temporary installation tree;
// SimProcess runs the zqsim program as a child and stops it by its own pid.
#pragma once
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "support/temp_dir.h"
#include "zqsim/simulator.h"

class SimSandbox {
 public:
  // Installs the world into a temporary root, starts the simulator with automatic ports and
  // the manual clock, and rewrites the port keys of the tree (bin/Server.ini, cfg/Setting.ini).
  explicit SimSandbox(zqsim::Config cfg = {});
  ~SimSandbox();  // stops the simulator; the root goes unless ZQ_KEEP_SANDBOX=1
  zqsim::Simulator& sim() { return *sim_; }
  const std::string& root() const { return dir_.path(); }
  std::string bin() const { return dir_.path() + "/bin"; }
  zqfix::Ports ports() const { return sim_->ports(); }
  // Crosses into the next night session's trading day in two steps: to just after the new-day
  // state item (20:59:00 Beijing), `pump` (the code under test handles the notice and resets
  // its market), then to the open (21:00:00), past the reference items of 20:59:30, and
  // `pump` again. Returns the SimTime of the open.
  zqfix::SimTime crossDay(const std::function<void()>& pump = {});

 private:
  void install_trading();
  TempDir dir_;
  std::unique_ptr<zqsim::Simulator> sim_;
};

// SimSandbox::crossDay for any simulator on the manual clock (tests with an installation tree of
// their own).
zqfix::SimTime CrossDay(zqsim::Simulator& sim, const std::function<void()>& pump = {});

class SimProcess {
 public:
  SimProcess() = default;
  ~SimProcess();
  // Spawns `zqsim --ports auto --ready-file R --control unix:C` plus extra arguments and
  // waits up to 30 s for the ready file. False when it did not come up.
  bool start(const std::string& binary, const std::vector<std::string>& extra = {});
  // Sends one control command and returns the reply line ("" when unreachable).
  std::string control(const std::string& line);
  // quit, then SIGTERM after 30 s, then SIGKILL after 30 s more; returns the exit status
  // (the exit code, or 128 + signal).
  int stop();
  const std::map<std::string, std::string>& ready() const { return ready_; }
  uint16_t port(const std::string& key) const;
  pid_t pid() const { return pid_; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::map<std::string, std::string> ready_;
};
