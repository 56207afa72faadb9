// Registry hive files: every key and value line is parsed on each access; a value written
// through a hive read from the input must read back as written.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "platform/win32/registry.h"
#include "platform/win32/registry_hooks.h"

namespace {
// Set once at start-up and read by every input, so all inputs share one hive file.
std::string folder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = vantor::fuzz::Scratch().File("registry");
    mkdir(folder.c_str(), 0700);
    vantor::testing::SetRegistryFolder(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The hive must be on disk before the first registry call, since the calls below are meant to
    // read this input.
    vantor::fuzz::WriteFile(folder + "/HKEY_CURRENT_USER", data, size);
    BYTE value[64];
    DWORD type = 0, length = sizeof value;
    // The length goes in as the buffer's size and comes back as the value's, so it is reset before
    // each query. Results are ignored here because arbitrary input need not hold these values.
    RegQueryValueExA(HKEY_CURRENT_USER, "", nullptr, &type, value, &length);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Vantor", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        length = sizeof value;
        RegQueryValueExA(key, "Settings", nullptr, &type, value, &length);
        RegCloseKey(key);
    }
    // Four different bytes, so a swapped or cut value cannot read back equal.
    const DWORD written = 0x12345678;
    if (RegSetValueExA(HKEY_CURRENT_USER, "fuzz", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&written),
                       sizeof written) != ERROR_SUCCESS)
        std::abort();
    DWORD read = 0;
    length = sizeof read;
    // Asked for in capitals though written as "fuzz", because registry value names ignore case.
    if (RegQueryValueExA(HKEY_CURRENT_USER, "FUZZ", nullptr, &type, reinterpret_cast<BYTE*>(&read), &length) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || length != sizeof read || read != written)
        std::abort();
    return 0;
}
