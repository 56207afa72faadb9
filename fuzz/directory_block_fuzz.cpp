// Directory and file blocks read from a numbered file: whatever the bytes, extraction stays
// inside its target folder and ends.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "runtime/core/core_record.h"
#include "services/file/file_commands.h"
#include "services/file/file_library.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path root = [] {
        fs::path r = fs::temp_directory_path() / ("vantor-fuzz-blocks-" + std::to_string(::getpid()));
        fs::create_directories(r / "work");
        fs::current_path(r / "work");
        vantor::file::Constructor();
        vantor::file::PassCoreData(GetCoreRecord());
        return r;
    }();
    fs::remove_all(root / "work" / "out");
    fs::remove(root / "work" / "in.bin");
    if (FILE* f = std::fopen("in.bin", "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    OpenFileToRead(1, "in.bin");
    if (size && (data[0] & 1)) {
        ReadFileBlock(1, "out\\f.bin");
    } else {
        ReadDirectoryBlock(1, "out");
    }
    CloseFileNumber(1);
    // Nothing may appear beside the work folder.
    for (const auto& entry : fs::directory_iterator(root)) {
        if (entry.path().filename() != "work") __builtin_trap();
    }
    return 0;
}
