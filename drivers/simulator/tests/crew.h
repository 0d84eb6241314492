#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// The processes of a storm test: each plays a role, is killed at random, and is started anew,
// a new incarnation of its role, until the storm is over.
namespace Vel::Sim {

class Crew {
 public:
  // The body of a role's process: its incarnation (0 for the first) in, its exit code out.
  using Body = std::function<int(int incarnation)>;

  struct Death {
    int role;
    bool killedItself;  // SIGKILL that this crew did not send: a test hook's
    std::string how;    // empty for a kill; else how it ended
  };

  ~Crew();

  // Starts the role's first incarnation.
  int add(std::string name, Body body);
  size_t size() const { return roles_.size(); }
  const std::string& name(int role) const { return roles_[static_cast<size_t>(role)].name; }
  int incarnations(int role) const { return roles_[static_cast<size_t>(role)].incarnation + 1; }

  // Kills the role's process and starts the next incarnation. False when the process had ended
  // already; `died` then says how.
  bool kill(int role, Death& died);
  // Every role whose process ended on its own since the last look, each started anew.
  std::vector<Death> reapAndRestart();
  // Waits up to timeLimitMs for every process to end; the ones that do not are killed.
  // Returns how each ended that did not end with exit code 0, a test hook's kill included.
  std::vector<Death> finish(int timeLimitMs);

 private:
  struct Role {
    std::string name;
    Body body;
    int incarnation = -1;
    pid_t pid = -1;
  };
  void start(Role& role);
  static std::string howItEnded(int status);

  std::vector<Role> roles_;
};

}  // namespace Vel::Sim
