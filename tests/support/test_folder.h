// A folder of one test's own under the temporary root, made fresh and removed afterwards.
// When it cannot be made the path is empty and File names nothing, so a test never writes
// anywhere else (a refused folder must not turn "folder/name" into "/name").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::testing {

class TestFolder {
public:
    explicit TestFolder(const char* name);
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    // path/name, or empty without a folder.
    std::string File(const std::string& name) const { return ok() ? path_ + "/" + name : std::string(); }
    // Writes path/name with these bytes; its path, or empty when it could not be written.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;

private:
    std::string path_;
};

}  // namespace vantor::testing
