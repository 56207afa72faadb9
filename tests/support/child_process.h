// Programs the tests start beside themselves (servers, peers): started without a shell,
// their first output line read with a time limit, and always killed and reaped at the end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vantor::testing {

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { Kill(); }

    // Starts program with arguments; its standard output comes to this process through a
    // pipe. False when it could not be started.
    bool Start(const std::string& program, const std::vector<std::string>& arguments);
    // The next line the child wrote, waiting at most timeoutMs; false on time-out or end.
    bool ReadLine(std::string& line, int timeoutMs);
    bool Running();
    // Kills the child (SIGKILL) and reaps it; nothing when none runs.
    void Kill();
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
};

}  // namespace vantor::testing
