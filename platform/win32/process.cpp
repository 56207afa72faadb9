/*
 * Starts child processes and reports on them behind the Win32 process, shell and memory calls.
 * CreateProcessA and the two ShellExecute calls all end in Spawn, which records each new child in
 * a locked table. ChildState is the one place here that reaps, and GetExitCodeProcess, OpenProcess
 * and RequestProcessClose ask it first, so an exit code outlives the process itself. A process
 * handle carries just the id, and closing it neither stops the child nor drops its table entry.
 * The memory calls stand apart: they read /proc/meminfo unless a test has forced the figures.
 */
#include "platform/win32/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32/kernel.h"
#include "platform/win32/paths.h"
#include "platform/win32/process_hooks.h"

// Children get this environment as it stands; CreateProcessA ignores the environment block it is
// passed.
extern char** environ;

namespace {

// Children this program started: their exit codes once reaped.
struct Children {
    std::mutex lock;
    // Entries are not removed, so a code can be asked for again after the kernel has forgotten the
    // process. A reused id is overwritten by Spawn.
    std::map<pid_t, int> exitCodes;  // STILL_ACTIVE while running
};

Children& TheChildren() {
    static auto* children = new Children;  // outlives static destruction on purpose
    return *children;
}

// The state of a child, reaping it when it has ended; STILL_ACTIVE while it runs, -1 when
// the id is not a child of ours.
int ChildState(pid_t pid) {
    Children& c = TheChildren();
    // Held across waitpid so that two threads cannot both try to reap one child; the second would
    // get ECHILD and lose the real code. WNOHANG keeps the wait from blocking.
    std::lock_guard<std::mutex> guard(c.lock);
    auto it = c.exitCodes.find(pid);
    if (it == c.exitCodes.end()) return -1;
    // Once reaped, the id may belong to another process, so the stored code is final and waitpid
    // is not called again.
    if (it->second != STILL_ACTIVE) return it->second;
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
        // A normal exit(3) gives 3; a child ended by SIGTERM (15) gives 128 + 15 = 143, as shells
        // report it.
        it->second = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        // A real code equal to the running marker would make an ended child look alive for ever,
        // so it is moved up by one.
        if (it->second == STILL_ACTIVE) it->second = STILL_ACTIVE + 1;
    } else if (done < 0 && errno == ECHILD) {
        // The child was reaped elsewhere and its code is lost; 0 is stored so that callers polling
        // for the end still see one.
        it->second = 0;
    }
    return it->second;
}

class ProcessObject : public vantor::platform::KernelObject {
public:
    explicit ProcessObject(pid_t pid) : pid(pid) {}
    pid_t pid;
};

// Starts argv[0] with argv in folder (empty: this one); the child's id, or -1.
pid_t Spawn(const std::vector<std::string>& arguments, const std::string& folder, bool high) {
    if (arguments.empty() || arguments[0].empty()) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The folder change happens in the child, so this process's own current folder, which all its
    // threads share, stays put.
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    // The pointers borrow from arguments, which must stay unchanged until the spawn call returns;
    // the list has to end with a null.
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A name with a separator is a path (resolved by the Windows path rules); a bare name is
    // looked for in the current folder first, then on PATH, as Windows does.
    std::string program = arguments[0];
    pid_t pid = -1;
    int result;
    if (program.find('/') != std::string::npos || program.find('\\') != std::string::npos ||
        ::access(program.c_str(), X_OK) == 0) {
        program = vantor::platform::ResolvePath(program.c_str());
        if (program.find('/') == std::string::npos) program = "./" + program;
        result = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    } else {
        result = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno. Every failure is reported as
    // a missing file.
    if (result != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return -1;
    }
    if (high) ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), -5);  // needs the right; ignored without it
    Children& c = TheChildren();
    std::lock_guard<std::mutex> guard(c.lock);
    // Recording the child after it has started loses nothing: one that has already ended stays
    // waitable until ChildState collects it.
    c.exitCodes[pid] = STILL_ACTIVE;
    return pid;
}

bool IsExecutableFile(const std::string& path) {
    struct stat st;
    // The regular-file test is needed because folders usually carry the execute bit too and would
    // pass access alone.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string FindOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // With "/usr/bin:/bin" (13 characters) the pieces start at 0 and 9; the last end is 13, so
    // start becomes 14 and the loop stops.
    while (start <= all.size()) {
        std::size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string candidate = all.substr(start, end - start) + "/" + name;
        if (IsExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

// The shell's "open": 42 and a child id on success, an error code at or below 32 otherwise.
int ShellOpen(LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, pid_t& pid) {
    pid = -1;
    if (!file || !*file) return SE_ERR_FNF;
    // A null or empty verb counts as "open"; no other verb is supported.
    if (verb && *verb && strcasecmp(verb, "open") != 0) return SE_ERR_NOASSOC;
    const std::string folder = directory && *directory ? vantor::platform::ResolvePath(directory) : std::string();
    std::string target = vantor::platform::ResolvePath(file);
    // A relative name is also tried below the given folder, and a match there wins over the one
    // found from the current folder.
    if (!folder.empty() && !target.empty() && target[0] != '/') {
        const std::string inFolder = folder + "/" + target;
        struct stat st;
        if (::stat(inFolder.c_str(), &st) == 0) target = inFolder;
    }
    std::vector<std::string> arguments;
    if (IsExecutableFile(target)) {
        arguments.push_back(target);
        // Parameters reach programs only; for a document or address they are dropped.
        for (std::string& a : vantor::platform::SplitCommandLine(parameters ? parameters : "")) arguments.push_back(a);
    } else {
        struct stat st;
        const bool local = ::stat(target.c_str(), &st) == 0;
        const std::string opener = FindOnPath("xdg-open");
        if (opener.empty()) return local ? SE_ERR_NOASSOC : SE_ERR_FNF;
        // A target that is no local file, such as a web address, is passed as the caller wrote it,
        // since the path rules may have changed its separators.
        arguments = {opener, local ? target : std::string(file)};
    }
    pid = Spawn(arguments, folder, false);
    return pid > 0 ? 42 : SE_ERR_FNF;
}

uint64_t forcedTotal = 0, forcedAvailable = 0;

bool ReadMemInfo(uint64_t& total, uint64_t& available) {
    // One non-zero figure is enough to replace both real ones.
    if (forcedTotal || forcedAvailable) {
        total = forcedTotal;
        available = forcedAvailable;
        return true;
    }
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t value = 0;
    std::string unit;
    total = available = 0;
    // A line reads as "MemTotal: 16384 kB": key, number, then getline swallows the unit, which
    // some lines lack. Here total becomes 16384 * 1024 = 16777216 bytes.
    while (in >> key >> value) {
        std::getline(in, unit);
        if (key == "MemTotal:") total = value * 1024;
        if (key == "MemAvailable:") available = value * 1024;
    }
    return total > 0;
}

}  // namespace

namespace vantor::testing {
// Passing 0 for both returns to the machine's real figures.
void SetMemoryStatus(uint64_t totalBytes, uint64_t availableBytes) {
    forcedTotal = totalBytes;
    forcedAvailable = availableBytes;
}
}  // namespace vantor::testing

namespace vantor::platform {

// Splits by the Windows quoting rules, so "C:\My Games\x.exe" -w gives two arguments, the first
// without its quotes. An unclosed quote runs to the end of the line.
std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '\\') {
                std::size_t slashes = 0;
                while (i < n && line[i] == '\\') ++slashes, ++i;
                // Backslashes are special only before a quote, which keeps ordinary Windows paths
                // intact. Three of them and a quote give one backslash and a literal quote; two
                // and a quote give one backslash, and the quote is left for the next pass to open
                // or close quoting.
                if (i < n && line[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        arg.push_back('"');
                        ++i;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
            } else if (line[i] == '"') {
                // "" inside quotes is a literal quote, as the startup code reads it.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    // Quoting stays on after the doubled quote.
                    arg.push_back('"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg.push_back(line[i++]);
            }
        }
        // Pushed even when empty, so a lone "" counts as an argument.
        out.push_back(arg);
    }
    return out;
}

bool RequestProcessClose(DWORD processId) {
    const pid_t pid = static_cast<pid_t>(processId);
    // Ids of 0 or below must not reach kill, which would signal whole process groups; a DWORD
    // above 0x7FFFFFFF turns negative here. Processes not started by this program are refused.
    if (pid <= 0 || ChildState(pid) != STILL_ACTIVE) return false;
    // SIGTERM can be handled or ignored by the child, so true means the request was sent, not that
    // the process has ended.
    return ::kill(pid, SIGTERM) == 0;
}

}  // namespace vantor::platform

BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPVOID, LPVOID, BOOL, DWORD creationFlags, LPVOID,
                    LPCSTR currentDirectory, STARTUPINFOA*, PROCESS_INFORMATION* information) {
    std::vector<std::string> arguments = vantor::platform::SplitCommandLine(commandLine ? commandLine : "");
    // Spawn runs arguments[0], so the application name takes that place: "game" with the line "old
    // -w" runs game with -w.
    if (application && *application) {
        if (arguments.empty()) arguments.push_back(application);
        else arguments[0] = application;
    }
    const std::string folder = currentDirectory && *currentDirectory ? vantor::platform::ResolvePath(currentDirectory)
                                                                     : std::string();
    const pid_t pid = Spawn(arguments, folder, creationFlags & HIGH_PRIORITY_CLASS);
    if (pid <= 0) return FALSE;
    if (information) {
        // The caller owns this handle and closes it. No thread object exists, hence the null
        // hThread; the id serves for both, as a Linux main thread shares its process's id.
        information->hProcess = vantor::platform::MakeHandle(new ProcessObject(pid));
        information->hThread = nullptr;
        information->dwProcessId = static_cast<DWORD>(pid);
        information->dwThreadId = static_cast<DWORD>(pid);
    }
    return TRUE;
}

// Access and inheritance flags are ignored. A child of this program opens even after it has ended,
// since its code is still in the table; for others, signal 0 tests for existence without sending
// anything.
HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
    const pid_t pid = static_cast<pid_t>(processId);
    if (pid <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Another user's process, or one that is gone, cannot be opened.
    if (ChildState(pid) == -1 && ::kill(pid, 0) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return vantor::platform::MakeHandle(new ProcessObject(pid));
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
    // The cast yields null for a handle of another kind, such as a file mapping.
    auto* object = dynamic_cast<ProcessObject*>(vantor::platform::ObjectOfHandle(process));
    if (!object || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    int state = ChildState(object->pid);
    // EPERM from the probe means the process exists but belongs to another user, so it counts as
    // running.
    if (state == -1) {
        // Not ours: running while it exists; its code cannot be known.
        state = ::kill(object->pid, 0) == 0 || errno == EPERM ? STILL_ACTIVE : 0;
    }
    *exitCode = static_cast<DWORD>(state);
    return TRUE;
}

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int) {
    pid_t pid = -1;
    const int result = ShellOpen(verb, file, parameters, directory, pid);
    return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(result));
}

BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info) {
    if (!info) return FALSE;
    pid_t pid = -1;
    const int result = ShellOpen(info->lpVerb, info->lpFile, info->lpParameters, info->lpDirectory, pid);
    // Set on failure too, so the caller can read the error code there; values above 32 mean
    // success.
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(result));
    info->hProcess = nullptr;
    if (result <= 32) return FALSE;
    // The handle is made only on request, and the caller then has to close it.
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS) info->hProcess = vantor::platform::MakeHandle(new ProcessObject(pid));
    return TRUE;
}

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
    if (!status) return FALSE;
    uint64_t total = 0, available = 0;
    if (!ReadMemInfo(total, available)) return FALSE;
    std::memset(status, 0, sizeof *status);
    status->dwLength = sizeof *status;
    status->ullTotalPhys = total;
    status->ullAvailPhys = available;
    // With 16 GiB in total and 4 GiB available this is 100 - 25 = 75. The test avoids dividing by
    // zero when a test forces only the available figure.
    status->dwMemoryLoad = total ? static_cast<DWORD>(100 - available * 100 / total) : 0;
    // The page file fields repeat the physical figures; swap is not counted.
    status->ullTotalPageFile = total;
    status->ullAvailPageFile = available;
    status->ullTotalVirtual = status->ullAvailVirtual = 0x7FFFFFFFFFFFull;
    return TRUE;
}

void GlobalMemoryStatus(MEMORYSTATUS* status) {
    if (!status) return;
    // Zeroed first, so the sizes come out as 0 if the call below fails.
    MEMORYSTATUSEX full{};
    GlobalMemoryStatusEx(&full);
    // Sizes are capped, not truncated: 8 GiB is 0x200000000, whose low 32 bits are 0, but it is
    // reported as 0xFFFFFFFF.
    auto cut = [](ULONGLONG v) { return static_cast<DWORD>(v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v); };
    std::memset(status, 0, sizeof *status);
    status->dwLength = sizeof *status;
    status->dwMemoryLoad = full.dwMemoryLoad;
    status->dwTotalPhys = cut(full.ullTotalPhys);
    status->dwAvailPhys = cut(full.ullAvailPhys);
    status->dwTotalPageFile = cut(full.ullTotalPageFile);
    status->dwAvailPageFile = cut(full.ullAvailPageFile);
    status->dwTotalVirtual = status->dwAvailVirtual = 0x7FFE0000u;
}
