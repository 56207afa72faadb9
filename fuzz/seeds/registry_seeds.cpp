// Seeds for registry hives: hives written by the registry itself, with keys, values of each
// type and names that need escaping.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/win32/registry.h"
#include "platform/win32/registry_hooks.h"

// Fills a registry kept in a scratch folder through the ordinary Reg calls, then copies the file
// it leaves there to the output folder as the seed. The folder is set before the first key is
// created, and the keys are closed before the file is read. A key that can't be created or an
// empty file ends the run with 1 and no seed.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string out = argv[1];
    std::string folder = vantor::fuzz::Scratch().File("registry");
    mkdir(folder.c_str(), 0700);
    vantor::testing::SetRegistryFolder(folder);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Vantor", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return 1;
    const char text[] = "C:\\Games\\Vantor";
    const DWORD number = 640;
    const BYTE blob[] = {0, 1, 0xFE, 0xFF, '=', '['};
    // sizeof counts the closing zero, which belongs to REG_SZ data: 15 characters make 16 bytes.
    RegSetValueExA(key, "Settings", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    RegSetValueExA(key, "Width", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    RegSetValueExA(key, "odd name=[x]%", 0, REG_BINARY, blob, sizeof blob);
    // An empty name addresses the key's default value, here with no data at all.
    RegSetValueExA(key, "", 0, REG_NONE, nullptr, 0);
    RegCloseKey(key);
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Vantor\\Key With Spaces\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return 1;
    RegCloseKey(key);
    std::vector<uint8_t> hive = vantor::fuzz::ReadFile(folder + "/HKEY_CURRENT_USER");
    if (hive.empty()) return 1;
    vantor::fuzz::WriteFile(out + "/hive", hive);
    return 0;
}
