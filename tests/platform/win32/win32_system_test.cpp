/*
 * Tests the Win32-style calls for cursors, message boxes, system metrics, named memory mappings
 * and library loading, as they run on a POSIX system. Cursor files are built byte by byte, written
 * to a scratch folder and loaded back, so the expected sizes and hot spots follow from the inputs.
 * The fixture selects offscreen video before each test body. Several tests touch process-wide
 * state, such as the cursor show counter, the message box log and mapping names, so they clear it
 * first or put it back.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/message_boxes.h"
#include "platform/win32/com.h"
#include "platform/win32/kernel.h"
#include "platform/win32/paths.h"
#include "platform/win32/window.h"
#include "tests/support/test_folder.h"

namespace {

// Low byte first, as the cursor format stores its numbers; bits above the low 16 are dropped.
void Put16(std::vector<uint8_t>& d, int v) {
    d.push_back(v & 0xFF);
    d.push_back((v >> 8) & 0xFF);
}
void Put32(std::vector<uint8_t>& d, uint32_t v) {
    for (int i = 0; i < 4; ++i) d.push_back((v >> (8 * i)) & 0xFF);
}

// A one-entry .cur file: size x size pixels at the given depth, hot spot (hx, hy).
std::vector<uint8_t> MakeCursor(int size, int bpp, int hx, int hy) {
    // The image is built before the file header because the directory entry must state its byte
    // count.
    std::vector<uint8_t> image;
    Put32(image, 40);
    Put32(image, size);
    // The height is doubled because the header counts the colour rows and the mask rows together.
    Put32(image, size * 2);
    Put16(image, 1);
    Put16(image, bpp);
    // Six zero values fill the rest of the header: 4 + 4 + 4 + 2 + 2 + 24 = 40 bytes, the size
    // stated in its first field.
    for (int i = 0; i < 6; ++i) Put32(image, 0);
    // Depths up to 8 bits need a palette of 2^bpp four-byte entries, so 8 bits adds 256 * 4 = 1024
    // bytes. Every entry is the same grey, so any pixel index is valid.
    if (bpp <= 8) {
        for (int i = 0; i < (1 << bpp); ++i) Put32(image, 0x00808080);
    }
    // Rows are padded to whole 32-bit words: 16 pixels at 24 bits are 384 bits, giving (384 + 31)
    // / 32 * 4 = 48 bytes.
    size_t stride = ((size_t)size * bpp + 31) / 32 * 4;
    for (int y = 0; y < size; ++y) {
        for (size_t x = 0; x < stride; ++x) image.push_back(bpp == 32 ? 0xFF : 0x80);
    }
    // The mask has one bit per pixel with the same padding, so 48 pixels take 79 / 32 * 4 = 8
    // bytes. Zero bits leave each pixel opaque.
    size_t maskStride = ((size_t)size + 31) / 32 * 4;
    for (int y = 0; y < size; ++y) {
        for (size_t x = 0; x < maskStride; ++x) image.push_back(0);
    }
    std::vector<uint8_t> file;
    Put16(file, 0);
    Put16(file, 2);
    Put16(file, 1);
    // Width and height get one byte each, so a size above 255 would be cut off here.
    file.push_back(static_cast<uint8_t>(size));
    file.push_back(static_cast<uint8_t>(size));
    file.push_back(0);
    file.push_back(0);
    Put16(file, hx);
    Put16(file, hy);
    Put32(file, static_cast<uint32_t>(image.size()));
    // The image starts right after the 6-byte header and the single 16-byte entry, hence offset
    // 22.
    Put32(file, 22);
    file.insert(file.end(), image.begin(), image.end());
    return file;
}

// Written into the test's own folder; an empty name when there is none.
std::string WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
    // Created on the first call and shared by all later ones; being static, it lives until the
    // process exits, so returned paths outlast the test that asked for them.
    static vantor::testing::TestFolder scratch("win32-tests");
    const std::string path = scratch.Write(name, bytes);
    EXPECT_FALSE(path.empty()) << name;
    return path;
}

class Win32System : public ::testing::Test {
protected:
    void SetUp() override { setenv("VANTOR_VIDEO", "offscreen", 1); }
};

TEST_F(Win32System, CursorFilesAreTakenAt32Pixels) {
    struct Case {
        int size, bpp, hx, hy, expectHx, expectHy;
    };
    // The hot spot scales with the image: 16 to 32 doubles (5, 6) to (10, 12), and 48 to 32 takes
    // two thirds, turning (12, 24) into (8, 16).
    const Case cases[] = {{32, 32, 3, 4, 3, 4}, {16, 24, 5, 6, 10, 12}, {48, 8, 12, 24, 8, 16}};
    for (const Case& k : cases) {
        std::string path = WriteFile("shape.cur", MakeCursor(k.size, k.bpp, k.hx, k.hy));
        HCURSOR cursor = LoadCursorFromFileA(path.c_str());
        ASSERT_NE(cursor, nullptr) << k.size;
        vantor::platform::CursorInfo info{};
        ASSERT_TRUE(vantor::platform::GetCursorInfoOf(cursor, &info));
        EXPECT_EQ(info.width, 32);
        EXPECT_EQ(info.height, 32);
        EXPECT_EQ(info.hotspotX, k.expectHx) << k.size;
        EXPECT_EQ(info.hotspotY, k.expectHy) << k.size;
        EXPECT_TRUE(info.fromFile);
        EXPECT_TRUE(DestroyCursor(cursor));
    }
}

TEST_F(Win32System, BrokenOrMissingCursorFilesGiveNull) {
    std::vector<uint8_t> good = MakeCursor(32, 32, 0, 0);
    std::vector<std::vector<uint8_t>> bad = {
        {},
        {0, 0, 1, 0, 1, 0},                                     // an icon, not a cursor
        std::vector<uint8_t>(good.begin(), good.begin() + 60),  // cut short
    };
    std::vector<uint8_t> hugeOffset = good;
    // Bytes 18 to 21 hold the image offset. Setting the lower three to 0xFF gives 0x00FFFFFF, far
    // past the end of this 4286-byte file.
    hugeOffset[18] = 0xFF;
    hugeOffset[19] = 0xFF;
    hugeOffset[20] = 0xFF;
    bad.push_back(hugeOffset);
    for (size_t i = 0; i < bad.size(); ++i) {
        std::string path = WriteFile("bad.cur", bad[i]);
        EXPECT_EQ(LoadCursorFromFileA(path.c_str()), nullptr) << i;
    }
    EXPECT_EQ(LoadCursorFromFileA("no-such-pointer.cur"), nullptr);
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
    EXPECT_NE(LoadCursorA(nullptr, IDC_WAIT), nullptr);
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), LoadCursorA(nullptr, IDC_WAIT));
}

TEST_F(Win32System, ShowCursorCountsAndSetCursorKeepsThePrevious) {
    // The counter must be 0 on entry for these values to hold; the two later TRUE calls bring it
    // back to 0 for whatever runs next.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
    // Sets a known current cursor, so that the next call has a definite previous one to return.
    SetCursor(arrow);
    EXPECT_EQ(SetCursor(wait), arrow);
    EXPECT_EQ(GetCursor(), wait);
}

TEST_F(Win32System, HeadlessMessageBoxesAreLoggedAndAnswerTheirFirstButton) {
    // The log outlives a single test, so it is emptied before the entries are counted and indexed.
    vantor::testing::ClearMessageBoxLog();
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "ask", nullptr, MB_YESNO | MB_ICONQUESTION), IDYES);
    ASSERT_EQ(vantor::testing::MessageBoxLog().size(), 2u);
    EXPECT_EQ(vantor::testing::MessageBoxLog()[0].caption, "caption");
    EXPECT_EQ(vantor::testing::MessageBoxLog()[1].type, static_cast<unsigned>(MB_YESNO | MB_ICONQUESTION));
}

TEST_F(Win32System, MetricsAndWorkArea) {
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    RECT area{};
    // The area may be narrower than the screen but not wider, and it must not be empty.
    EXPECT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0));
    EXPECT_LE(area.right - area.left, width);
    EXPECT_GT(area.bottom - area.top, 0);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 23);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // A repeated initialisation reports S_FALSE but still counts as a success, so it needs its own
    // CoUninitialize; hence two below.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    CoUninitialize();
}

TEST_F(Win32System, NamedMappingsAreSharedUntilTheirMakerCloses) {
    const char* name = "VantorTestMapping";
    HANDLE first = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, name);
    ASSERT_NE(first, nullptr);
    // The last error is read directly after the create, because it is what tells a new mapping
    // from an existing one.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    auto* view = static_cast<char*>(MapViewOfFile(first, FILE_MAP_ALL_ACCESS, 0, 0, 64));
    ASSERT_NE(view, nullptr);
    std::strcpy(view, "shared");
    HANDLE second = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, name);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    HANDLE opened = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
    ASSERT_NE(opened, nullptr);
    // A length of 0 maps everything from the offset to the end of the mapping.
    auto* other = static_cast<char*>(MapViewOfFile(opened, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other, "shared");
    EXPECT_EQ(MapViewOfFile(opened, FILE_MAP_READ, 0, 0, 65), nullptr);  // beyond the mapping
    EXPECT_TRUE(UnmapViewOfFile(other));
    EXPECT_FALSE(UnmapViewOfFile(other));
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(CloseHandle(opened));
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_FALSE(CloseHandle(first));
    // With both views unmapped and all three handles closed, the name no longer leads to a
    // mapping.
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name), nullptr);
}

TEST_F(Win32System, OnlyPagingFileMappingsAreMade) {
    EXPECT_EQ(CreateFileMappingA(nullptr, nullptr, PAGE_READWRITE, 0, 64, "x"), nullptr);
    // Both size halves are 0 here; with no file behind the mapping there is nothing to take a size
    // from, so the call must fail.
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, "x"), nullptr);
    HANDLE anonymous = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, nullptr);
    ASSERT_NE(anonymous, nullptr);
    CloseHandle(anonymous);
}

TEST_F(Win32System, ModulesOfTheExecutable) {
    HMODULE self = GetModuleHandleA(nullptr);
    EXPECT_NE(self, nullptr);
    EXPECT_EQ(GetProcAddress(self, "Constructor"), nullptr);
    EXPECT_EQ(LoadLibraryA("no-such-library.so"), nullptr);
    char path[512];
    EXPECT_GT(GetModuleFileNameA(nullptr, path, sizeof path), 0u);
}

// Only a regular file is loaded as a library: a FIFO would block the load for ever (no writer
// comes) and a folder is not a library. Tried in a child, so a blocked load cannot hang the test.
TEST_F(Win32System, LibrariesAreLoadedOnlyFromRegularFiles) {
    vantor::testing::TestFolder scratch("modules");
    ASSERT_TRUE(scratch.ok());
    const std::string fifo = scratch.File("pipe.so"), fifoDll = scratch.File("other.so"), folder = scratch.File("lib");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(fifoDll.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // The second name ends in .dll while the FIFO made above is other.so, so a loader that tries
    // the .so spelling meets a FIFO there too.
    const std::string names[] = {fifo, scratch.File("other.dll"), folder};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The exit code carries the answer, 0 for a refused load. _exit skips the exit handlers
        // and stream flushing that the child inherited from the test process.
        if (child == 0) ::_exit(LoadLibraryA(name.c_str()) == nullptr ? 0 : 1);
        int status = 0;
        bool ended = false;
        for (int wait = 0; wait < 1000 && !ended; ++wait) {  // up to 20 seconds
            // WNOHANG makes waitpid return 0 while the child still runs, so the loop can give up
            // after 1000 waits of 20 ms.
            ended = ::waitpid(child, &status, WNOHANG) == child;
            if (!ended) ::usleep(20000);
        }
        // A stuck child is killed and then waited for, so that no zombie process is left behind.
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        EXPECT_TRUE(ended) << "the load blocked";
        // A child that died from a signal fails here as well, since WIFEXITED is then false.
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HMODULE system = LoadLibraryA("libm.so.6");  // a name the loader searches for is still found
    EXPECT_NE(system, nullptr);
    if (system) FreeLibrary(system);
}

}  // namespace
