// Helpers shared by the fuzz targets and their seed generators: a private scratch folder for
// readers that only take file names, and writing bytes to files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vantor::fuzz {

// A folder of this process's own, removed at exit; on tmpfs when there is one, since the
// targets rewrite a file on every input.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* root = std::getenv("TMPDIR");
        std::string base = root && *root ? root : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        std::string pattern = base + "/vantor-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline ScratchFolder& Scratch() {
    static ScratchFolder folder;
    return folder;
}

// Writes the bytes (replacing the file); aborts when it cannot, as the target would
// otherwise test nothing.
inline void WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || (size && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    WriteFile(path, bytes.data(), bytes.size());
}

inline void WriteFile(const std::string& path, const std::string& text) { WriteFile(path, text.data(), text.size()); }

// The input in a scratch file of the given name; returns its path.
inline std::string InputFile(const std::string& name, const uint8_t* data, size_t size) {
    std::string path = Scratch().File(name);
    WriteFile(path, data, size);
    return path;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return bytes;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    return bytes;
}

// Runs a shell command (seed generators use sox and lame as the tests do); aborts on failure
// so a missing tool fails the build instead of leaving a corpus out.
inline void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

}  // namespace vantor::fuzz
