/*
 * Runs one child program at a time and hands over its standard output line by line. Start keeps
 * the child's pid and the read end of a pipe; ReadLine moves bytes from that pipe into pending_
 * and cuts lines off its front. Running and Kill both reap the child and then set pid_ to -1, so a
 * pid already waited for is not signalled or waited for again.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace vantor::testing {

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments) {
    Kill();
    int pipeEnds[2];
    // O_CLOEXEC keeps both ends out of the new program; the copy that dup2 makes on its standard
    // output does not carry the flag.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int result = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    // With the parent's write end closed, the pipe can report its end once the child's copies are
    // gone.
    if (result != 0) {
        ::close(pipeEnds[0]);
        return false;
    }
    pid_ = pid;
    output_ = pipeEnds[0];
    return true;
}

bool ChildProcess::ReadLine(std::string& line, int timeoutMs) {
    for (;;) {
        // One read may bring several lines or part of one, so the rest stays in pending_ for the
        // next call.
        std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return true;
        }
        if (output_ < 0) return false;
        pollfd p{output_, POLLIN, 0};
        int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[512];
        ssize_t got = ::read(output_, buffer, sizeof buffer);
        if (got <= 0) return false;
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

bool ChildProcess::Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void ChildProcess::Kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    if (output_ >= 0) ::close(output_);
    output_ = -1;
    pending_.clear();
}

}  // namespace vantor::testing
