/*
 * Joins media paths, makes folders, writes files and runs outside encoders, passing messages back
 * through error. WriteMediaFile goes through MediaPath and MakeFoldersFor before it writes; a
 * caller that lets another program write the file has to call MakeFoldersFor itself.
 */
#include "tools/game_media/src/files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/d3dx/pictures/picture.h"

extern char** environ;

namespace vantor::tools::game_media {

std::string MediaPath(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// Makes the folder in front of each slash, outermost first, and leaves the last part alone:
// a/b/c.wav makes a, then a/b. The search starts at 1 to skip the root slash of an absolute path.
bool MakeFoldersFor(const std::string& path, std::string& error) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        // A folder left by an earlier call is no error.
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "cannot make the folder " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool WriteMediaFile(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes,
                    std::string& error) {
    const std::string path = MediaPath(folder, name);
    if (!MakeFoldersFor(path, error)) return false;
    if (!d3dx::WriteWholeFile(path.c_str(), bytes)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool RunProgram(const std::vector<std::string>& arguments, std::string& error) {
    if (arguments.empty()) return false;
    std::vector<char*> argv;
    // The pointers borrow from arguments, so the strings must stay put until the spawn returns.
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, so errno is not read here.
    if (started != 0) {
        error = "cannot run " + arguments[0] + ": " + std::strerror(started) + " (scripts/setup installs it)";
        return false;
    }
    int status = 0;
    // A signal may interrupt the wait; trying again keeps the child's status from being lost.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            error = "lost " + arguments[0] + ": " + std::strerror(errno);
            return false;
        }
    }
    // WEXITSTATUS means something only after a normal exit, so a child ended by a signal counts as
    // failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = arguments[0] + " failed";
        for (size_t i = 1; i < arguments.size(); ++i) error += " '" + arguments[i] + "'";
        return false;
    }
    return true;
}

}  // namespace vantor::tools::game_media
