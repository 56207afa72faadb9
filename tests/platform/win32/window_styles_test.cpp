/*
 * Checks windowing calls (class icon, z-order, enumeration of top-level and child windows) and the
 * reading of settings from INI files. The fixture registers one window class, creates windows
 * through Make and destroys the recorded ones after the test. Collect turns an enumeration into a
 * list of handles, so the order tests compare whole lists and hold only while no other top-level
 * windows exist. The settings test stands apart from the fixture and works on a file in a scratch
 * folder.
 */
#include "platform/win32/window_styles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/paths.h"
#include "tests/support/test_folder.h"

namespace {

LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

class WindowStylesTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = PlainProc;
        windowClass.lpszClassName = "StylesTestWindow";
        windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
        RegisterClassA(&windowClass);
    }

    HWND Make(const char* title, HWND parent = nullptr) {
        HWND w = CreateWindowExA(0, "StylesTestWindow", title, parent ? WS_CHILD : WS_OVERLAPPEDWINDOW, 0, 0, 100, 80,
                                 parent, nullptr, nullptr, nullptr);
        // Children are left out because destroying the parent destroys them too; a failed creation
        // is not recorded either.
        if (w && !parent) made.push_back(w);
        return w;
    }

    void TearDown() override {
        for (HWND w : made) DestroyWindow(w);
    }

    std::vector<HWND> made;
};

// Handles come back in enumeration order. A null parent lists the top-level windows, any other its
// descendants. The vector travels through the LPARAM, and the callback must return TRUE or the
// enumeration stops early.
std::vector<HWND> Collect(HWND parent) {
    std::vector<HWND> found;
    auto add = [](HWND w, LPARAM p) {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
        return TRUE;
    };
    if (parent) EnumChildWindows(parent, add, reinterpret_cast<LPARAM>(&found));
    else EnumWindows(add, reinterpret_cast<LPARAM>(&found));
    return found;
}

TEST_F(WindowStylesTest, ClassIconIsSharedByTheClassAndReplaceable) {
    HWND a = Make("a");
    HWND b = Make("b");
    HICON icon = LoadIconA(nullptr, IDI_APPLICATION);
    EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrA(a, GCLP_HICON)), icon);
    // The setter returns the previous value. Clearing the icon through a must show through b,
    // since the value belongs to the class.
    EXPECT_EQ(SetClassLongPtrA(a, GCLP_HICON, 0), reinterpret_cast<ULONG_PTR>(icon));
    EXPECT_EQ(GetClassLongPtrA(b, GCLP_HICON), 0u);
    EXPECT_EQ(GetClassLongPtrA(nullptr, GCLP_HICON), 0u);
}

TEST_F(WindowStylesTest, ZOrderFollowsCreationAndSetWindowPos) {
    HWND a = Make("a");
    HWND b = Make("b");
    HWND c = Make("c");
    EXPECT_EQ(Collect(nullptr), (std::vector<HWND>{c, b, a}));
    SetWindowPos(c, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(Collect(nullptr), (std::vector<HWND>{b, a, c}));
    // The second argument is the window to sit behind, so c lands directly below b.
    SetWindowPos(c, b, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(Collect(nullptr), (std::vector<HWND>{b, c, a}));
    SetWindowPos(a, HWND_TOP, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER);  // no z-order change
    EXPECT_EQ(Collect(nullptr), (std::vector<HWND>{b, c, a}));
    SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(Collect(nullptr), (std::vector<HWND>{a, b, c}));
    DestroyWindow(b);
    // made is in creation order, so index 1 is b; leaving it there would make TearDown destroy it
    // a second time.
    made.erase(made.begin() + 1);
    EXPECT_EQ(Collect(nullptr), (std::vector<HWND>{a, c}));
}

TEST_F(WindowStylesTest, ChildEnumerationIsDepthFirst) {
    HWND top = Make("top");
    HWND first = Make("first", top);
    HWND inner = Make("inner", first);
    HWND second = Make("second", top);
    EXPECT_EQ(Collect(top), (std::vector<HWND>{first, inner, second}));
    EXPECT_EQ(Collect(second), std::vector<HWND>{});
    for (HWND w : Collect(nullptr)) EXPECT_NE(w, first);  // children are not top-level
}

TEST(ProfileStringTest, ReadsSettingsWithTheIniRules) {
    vantor::testing::TestFolder scratch("profile-test");
    ASSERT_TRUE(scratch.ok());
    std::string folder = scratch.path();
    std::string path = folder + "/Settings.INI";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(
        "[Other]\r\nMain Window=wrong\r\n; comment=line\r\n[ external ]\r\n  main window =  Level Editor  \r\n"
        "Child Window=\"  Viewport \"\r\nEmpty=\r\nLong=abcdefghij\r\n",
        file);
    std::fclose(file);
    struct Case {
        const char* section;
        const char* key;
        const char* defaultValue;
        DWORD size;
        const char* expected;
    };
    // The cases cover names matched in any case, blanks trimmed around values and defaults but
    // kept inside quotes, and a present but empty key winning over its default. With size 5,
    // "abcdefghij" is cut to "abcd" plus the terminator.
    const Case cases[] = {
        {"External", "Main Window", "", 260, "Level Editor"},
        {"EXTERNAL", "child window", "", 260, "  Viewport "},
        {"External", "Empty", "x", 260, ""},
        {"External", "Long", "", 5, "abcd"},
        {"External", "comment", " none ", 260, "none"},
        {"Missing", "Main Window", "fallback", 260, "fallback"},
    };
    std::string windowsPath = folder + "/settings.ini";  // any case finds the file
    for (const Case& c : cases) {
        // The junk start value exposes a call that leaves the buffer unwritten.
        char buffer[260] = "junk";
        DWORD n = GetPrivateProfileStringA(c.section, c.key, c.defaultValue, buffer, c.size, windowsPath.c_str());
        EXPECT_STREQ(buffer, c.expected) << c.key;
        EXPECT_EQ(n, std::strlen(c.expected)) << c.key;
    }
    char buffer[16] = "junk";
    EXPECT_EQ(GetPrivateProfileStringA("External", "Main Window", "none", buffer, sizeof buffer,
                                       (folder + "/absent.ini").c_str()),
              4u);
    EXPECT_STREQ(buffer, "none");
    std::remove(path.c_str());
}

}  // namespace
