// The file-backed registry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win32/registry.h"
#include "platform/win32/registry_hooks.h"

namespace {

// Gives each test a registry folder of its own under a fresh temporary directory. SetUp only names
// the folder inside it, so the store has to create it and its parents on the first write.
class RegistryStore : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/vantor-registry-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        folder = root + "/config/vantor/registry";
        vantor::testing::SetRegistryFolder(folder);
    }
    void TearDown() override {
        vantor::testing::SetRegistryFolder("");
        std::filesystem::remove_all(root);
    }
    // Opens the key or creates it under HKEY_LOCAL_MACHINE; the caller closes the handle. A
    // failure is recorded without stopping the test. The disposition, when asked for, tells a new
    // key from an existing one.
    HKEY Create(const char* path, DWORD* disposition = nullptr, REGSAM access = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                                  disposition),
                  ERROR_SUCCESS);
        return key;
    }
    // The ASSERT leaves only this helper when it fails; the calling test carries on, marked as
    // failed.
    static void SetDword(HKEY key, const char* name, DWORD value) {
        ASSERT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_SUCCESS);
    }

    std::string root;
    std::string folder;
};

TEST_F(RegistryStore, ValuesSurviveReopening) {
    DWORD disposition = 0;
    HKEY key = Create("Software\\Vantor\\Test", &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    SetDword(key, "Count", 42);
    // Line breaks, equals signs and brackets have a meaning in the hive file, so this text shows
    // that they come back unchanged as data.
    const char text[] = "hello\nworld = [x]%";
    // The size counts the terminating zero: 18 characters make 19 bytes, and the query below must
    // report the same number.
    ASSERT_EQ(RegSetValueExA(key, "Greeting", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // Names are case-insensitive; separators may repeat.
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\\\VANTOR\\test\\", 0, KEY_READ, &again), ERROR_SUCCESS);
    DWORD value = 0, type = 0, size = sizeof(value);
    ASSERT_EQ(RegQueryValueExA(again, "count", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(value, 42u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    char buffer[64] = {};
    // The size goes in as the buffer's capacity and comes back as the value's length, so it is set
    // anew before each read into a buffer.
    size = sizeof(buffer);
    ASSERT_EQ(RegQueryValueExA(again, "Greeting", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof(text));
    EXPECT_STREQ(buffer, text);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    RegCloseKey(again);

    // Parents were made too; an existing key is reported as opened.
    HKEY parent = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Vantor", 0, KEY_READ, &parent), ERROR_SUCCESS);
    RegCloseKey(parent);
    RegCloseKey(Create("SOFTWARE\\vantor\\TEST", &disposition));
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
}

TEST_F(RegistryStore, MissingKeysValuesAndSmallBuffers) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Nothing\\Here", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    key = Create("Some\\Key");
    DWORD size = 4;
    BYTE data[4];
    EXPECT_EQ(RegQueryValueExA(key, "absent", nullptr, nullptr, data, &size), ERROR_FILE_NOT_FOUND);
    const char text[] = "longer than four";
    ASSERT_EQ(RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)), ERROR_SUCCESS);
    // The value takes 17 bytes with its terminating zero. A buffer of 4 gives ERROR_MORE_DATA and
    // a null buffer gives success, but both report 17, so a caller can ask first and allocate
    // afterwards.
    size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, nullptr, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof(text));
    size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof(text));
    // A buffer without a size is refused, since its capacity is unknown; the next line refuses the
    // reverse, a length of 3 with no data.
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(key, "Bad", 0, REG_BINARY, nullptr, 3), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(RegDeleteValueA(key, "TEXT"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryStore, HandlesAndAccessRights) {
    HKEY key = Create("Rights");
    RegCloseKey(key);
    DWORD value = 1;
    EXPECT_EQ(RegSetValueExA(key, "After", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
    // The size pointer is a valid one, so the handle is what the call has to object to.
    EXPECT_EQ(RegQueryValueExA(bogus, "x", nullptr, nullptr, nullptr, &value), ERROR_INVALID_HANDLE);
    HKEY reader = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Rights", 0, KEY_READ, &reader), ERROR_SUCCESS);
    // Rights are fixed when the key is opened: KEY_READ does not allow setting a value, and
    // KEY_WRITE, further down, does not allow querying one.
    EXPECT_EQ(RegSetValueExA(reader, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_ACCESS_DENIED);
    RegCloseKey(reader);
    HKEY writer = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Rights", 0, KEY_WRITE, &writer), ERROR_SUCCESS);
    SetDword(writer, "x", 5);
    DWORD size = 4;
    EXPECT_EQ(RegQueryValueExA(writer, "x", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_ACCESS_DENIED);
    RegCloseKey(writer);
    // Hives are separate.
    HKEY user = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Rights", 0, KEY_READ, &user), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStore, StoreIsPrivateToTheUser) {
    RegCloseKey(Create("Private"));
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the owner alone may enter the
    // folder, and the owner alone may read or write the hive.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((folder + "/HKEY_LOCAL_MACHINE").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// What the registry reads must be the user's own: a hive others may write, or a folder that
// is a link to somewhere else, reads as empty; a folder of ours open to others is closed.
TEST_F(RegistryStore, FolderAndHiveAreCheckedBeforeTheyAreTrusted) {
    HKEY key = Create("Trusted");
    SetDword(key, "Value", 1);
    RegCloseKey(key);
    const std::string hive = folder + "/HKEY_LOCAL_MACHINE";
    // Tells whether the key can be found now. It opens the key afresh each time, so a change made
    // to the file or folder in between has to show.
    auto opens = [] {
        HKEY opened = nullptr;
        LSTATUS status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Trusted", 0, KEY_READ, &opened);
        if (opened) RegCloseKey(opened);
        return status == ERROR_SUCCESS;
    };
    ASSERT_TRUE(opens());
    // Writable by the group, by others, and by both; any one of these is enough to have the hive
    // ignored.
    for (mode_t mode : {0620, 0602, 0666}) {
        ASSERT_EQ(chmod(hive.c_str(), mode), 0);
        EXPECT_FALSE(opens()) << std::oct << mode;
    }
    // With its permissions back the same hive is read again, so it was passed over, not emptied.
    ASSERT_EQ(chmod(hive.c_str(), 0600), 0);
    ASSERT_TRUE(opens());

    // The folder through a link: refused for reading and writing.
    const std::string link = root + "/link";
    // The link leads to the very folder that was accepted above, so the refusal can only come from
    // the link.
    ASSERT_EQ(symlink(folder.c_str(), link.c_str()), 0);
    vantor::testing::SetRegistryFolder(link);
    EXPECT_FALSE(opens());
    HKEY made = nullptr;
    EXPECT_NE(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr),
              ERROR_SUCCESS);
    vantor::testing::SetRegistryFolder(folder);

    // Our folder left open to others is closed before it is used.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    EXPECT_TRUE(opens());
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A hive reaches the disk before it replaces the old one; when it cannot, the old one stays.
TEST_F(RegistryStore, HiveIsFlushedBeforeItReplacesTheOldOne) {
    // The flush function is installed as a plain function pointer and cannot capture locals, so
    // what it shares with the test is static. Statics keep their values when the test is repeated
    // in one process, hence the assignments below.
    static std::string hivePath;
    static std::string oldText;
    static int flushes;
    static bool failFlush;
    hivePath = folder + "/HKEY_LOCAL_MACHINE";
    flushes = 0;
    failFlush = false;
    HKEY key = Create("Flushed");
    SetDword(key, "Value", 1);
    auto readAll = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The unary plus turns the captureless lambda into a function pointer, which the flush
    // function can reach as a static.
    static std::string (*read)(const std::string&) = +readAll;
    vantor::testing::SetRegistrySyncFunction([](int fd) {
        // What is flushed is the whole new hive, and the old file is still in place.
        struct stat st;
        EXPECT_EQ(fstat(fd, &st), 0);
        // Each write under the hook adds a value, so the new hive must already be longer than the
        // old one when it is flushed.
        EXPECT_GT(st.st_size, off_t(oldText.size()));
        EXPECT_EQ(read(hivePath), oldText);
        ++flushes;
        return failFlush ? -1 : 0;
    });
    // Must be read before the next write, because the flush function compares the file in place
    // with this text.
    oldText = read(hivePath);
    SetDword(key, "Second", 2);
    EXPECT_GE(flushes, 1);
    // The hive now holds Second too, and this is the state the failed write has to leave behind.
    oldText = read(hivePath);
    failFlush = true;
    DWORD third = 3;
    EXPECT_EQ(RegSetValueExA(key, "Third", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&third), 4), ERROR_WRITE_FAULT);
    // Takes the hook out before the checks, so nothing below runs through the failing flush.
    vantor::testing::SetRegistrySyncFunction(nullptr);
    EXPECT_EQ(read(hivePath), oldText);
    DWORD size = 4;
    // The failed value must not be visible through the open key either, or memory and disk would
    // disagree.
    EXPECT_EQ(RegQueryValueExA(key, "Third", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    std::vector<std::string> left;
    // A failed write must also remove the temporary file it was preparing.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(".tmp") != std::string::npos) left.push_back(entry.path());
    EXPECT_TRUE(left.empty());
    RegCloseKey(key);
}

TEST_F(RegistryStore, DefaultFolderFollowsTheConfigurationFolder) {
    vantor::testing::SetRegistryFolder("");
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv and unsetenv may invalidate the pointer that getenv returned.
    std::string keep = saved ? saved : "";
    unsetenv("VANTOR_REGISTRY");
    setenv("XDG_CONFIG_HOME", (root + "/xdg").c_str(), 1);
    EXPECT_EQ(vantor::platform::RegistryFolder(), root + "/xdg/vantor/registry");
    setenv("VANTOR_REGISTRY", (root + "/env").c_str(), 1);
    // XDG_CONFIG_HOME is still set here, so VANTOR_REGISTRY takes precedence, and it names the
    // folder itself with nothing appended.
    EXPECT_EQ(vantor::platform::RegistryFolder(), root + "/env");
    unsetenv("VANTOR_REGISTRY");
    if (saved) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

TEST_F(RegistryStore, DamagedFileLosesOnlyWhatCannotBeRead) {
    HKEY key = Create("Kept");
    SetDword(key, "Good", 7);
    RegCloseKey(key);
    {
        // Appends to a valid hive. A value line is name=type:bytes in hex, low byte first, so
        // 4:02000000 is a REG_DWORD of 2. Bad has digits that are not hex and Odd has half a byte.
        // The second [Kept] adds to the key already read instead of replacing it.
        std::ofstream out(folder + "/HKEY_LOCAL_MACHINE", std::ios::app);
        out << "garbage line without equals\n"
            << "Bad=4:zz\n"
            << "Odd=4:123\n"
            << "[unterminated\n"
            << "Lost=4:01000000\n"
            << "[Kept]\n"
            << "Also=4:02000000\n";
    }
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Kept", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD value = 0, size = 4;
    ASSERT_EQ(RegQueryValueExA(key, "Good", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(value, 7u);
    size = 4;
    ASSERT_EQ(RegQueryValueExA(key, "Also", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(RegQueryValueExA(key, "Bad", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // Lost follows a broken key header and must not slip into Kept, the key that was open before
    // it.
    EXPECT_EQ(RegQueryValueExA(key, "Lost", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    // A file that is not a hive at all reads as an empty one.
    {
        std::ofstream(folder + "/HKEY_LOCAL_MACHINE") << "\x7f"
                                                         "ELF binary junk";
    }
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Kept", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

// Used by the writing children and by the check afterwards, so both agree on names such as v1_24;
// the writer's number keeps the two sets apart.
std::string ValueName(int writer, DWORD index) {
    char name[32];
    std::snprintf(name, sizeof name, "v%d_%u", writer, index);
    return name;
}

// Two programs writing into the same hive at once lose none of each other's values.
TEST_F(RegistryStore, ConcurrentWritersLoseNothing) {
    RegCloseKey(Create("Shared"));
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        // The children inherit the folder set by the fixture, so both write to the same hive file.
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            HKEY key = nullptr;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Shared", 0, KEY_WRITE, &key) != ERROR_SUCCESS) _exit(1);
            for (DWORD i = 0; i < 25; ++i) {
                std::string name = ValueName(c, i);
                if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4) !=
                    ERROR_SUCCESS)
                    _exit(2);
            }
            // Leaves without unwinding: a normal return would run the fixture's TearDown in the
            // child and delete the folder under the other writer. The exit code tells a failed
            // open (1) from a failed write (2).
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit status to look at, so this comes first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Shared", 0, KEY_READ, &key), ERROR_SUCCESS);
    for (int c = 0; c < 2; ++c) {
        for (DWORD i = 0; i < 25; ++i) {
            std::string name = ValueName(c, i);
            // 99 lies outside the 0 to 24 that were written, so a query that succeeds without
            // filling the value is noticed.
            DWORD value = 99, size = 4;
            ASSERT_EQ(RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
                      ERROR_SUCCESS)
                << name;
            EXPECT_EQ(value, i);
        }
    }
    RegCloseKey(key);
}

}  // namespace
