// Clipboard and registry commands.
#include <filesystem>

#include "platform/win32/clipboard.h"
#include "platform/win32/clipboard_hooks.h"
#include "platform/win32/registry.h"
#include "platform/win32/registry_hooks.h"
#include "tests/runtime/input/input_fixture.h"

namespace {

class ClipboardCommands : public vantor::testing::InputLibraryTest {};

TEST_F(ClipboardCommands, RoundTrip) {
    // The byte 0x80 lies outside ASCII and must come back as the same single byte.
    EXPECT_EQ(WriteClipboard("Vantor \x80 text"), 1);
    EXPECT_EQ(Take(ReadClipboard()), "Vantor \x80 text");
    EXPECT_EQ(WriteClipboard(nullptr), 1);
    EXPECT_EQ(Take(ReadClipboard()), "<null>");  // empty text is no text
    // Reading and writing, including the write of a null text, must leave no global memory block
    // behind.
    EXPECT_EQ(vantor::testing::LiveGlobalBlocks(), 0);
}

TEST_F(ClipboardCommands, RoundTripThroughSdl) {
    // SDL's clipboard belongs to its video subsystem, so that has to run before the SDL clipboard
    // calls below.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // The engine's text has one byte per character and SDL's is UTF-8, so the write converts: 0xE9
    // becomes C3 A9 and the quote 0x93 becomes E2 80 9C.
    EXPECT_EQ(WriteClipboard("caf\xe9 \x93quoted\x94"), 1);
    char* raw = SDL_GetClipboardText();
    EXPECT_STREQ(raw, "caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d");  // UTF-8 on SDL's side
    SDL_free(raw);
    EXPECT_EQ(Take(ReadClipboard()), "caf\xe9 \x93quoted\x94");
    // The way back is tested with text the engine did not write. The euro sign has a single-byte
    // form, 0x80; the Chinese character has none and turns into one question mark.
    SDL_SetClipboardText("\xe2\x82\xac 5 \xe4\xb8\xad");
    EXPECT_EQ(Take(ReadClipboard()), "\x80 5 ?");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(ClipboardCommands, TextFromOtherProgramsIsDecodedStrictly) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // In ill-formed input every byte gives its own question mark, so C0 80 yields two and the
    // five-byte sequence yields five. A well-formed character without a single-byte form gives
    // just one, as the four-byte emoji in the last row shows.
    struct Case {
        const char* utf8;
        const char* ansi;
    } cases[] = {
        {"a\xc0\x80z", "a??z"},            // overlong NUL: no early end
        {"a\xc1\xbfz", "a??z"},            // overlong '\x7f'
        {"a\xe0\x80\x80z", "a???z"},       // overlong three-byte NUL
        {"a\xe0\x9f\xbfz", "a???z"},       // overlong below U+0800
        {"a\xf0\x80\x80\x80z", "a????z"},  // overlong four-byte NUL
        {"a\xed\xa0\x80z", "a???z"},       // a surrogate
        {"a\xf4\x90\x80\x80z", "a????z"},  // past U+10FFFF
        {"a\xf8\x88\x80\x80\x80z", "a?????z"},
        {"caf\xc3\xa9", "caf\xe9"},  // well formed
        {"\xe2\x82\xac\xf0\x9f\x98\x80", "\x80?"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SDL_SetClipboardText(c.utf8), 0);
        EXPECT_EQ(Take(ReadClipboard()), c.ansi) << c.ansi;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(ClipboardCommands, FailuresReportAndFree) {
    vantor::testing::HoldClipboardElsewhere(true);
    EXPECT_EQ(WriteClipboard("x"), 0);
    EXPECT_EQ(ReadClipboard(), nullptr);
    vantor::testing::HoldClipboardElsewhere(false);
    vantor::testing::FailGlobalAllocations(1);
    EXPECT_EQ(WriteClipboard("lost"), 0);
    vantor::testing::FailClipboardHandOver(true);
    EXPECT_EQ(WriteClipboard("refused"), 0);
    vantor::testing::FailClipboardHandOver(false);
    EXPECT_EQ(vantor::testing::LiveGlobalBlocks(), 0);  // the refused block was freed
    // None of the failed writes may have left text on the clipboard.
    EXPECT_EQ(ReadClipboard(), nullptr);
    // Text is put there first, so a null result afterwards shows that the picture replaced it and
    // that old text is not handed out.
    ASSERT_EQ(WriteClipboard("picture next"), 1);
    vantor::testing::PutPictureOnClipboard();
    EXPECT_EQ(ReadClipboard(), nullptr);
}

class RegistryCommands : public vantor::testing::InputLibraryTest {
protected:
    void BeforeSetup() override {
        // mkdtemp writes the final name into its argument, so this must be a writable array and
        // not a pointer to a literal. The fresh folder keeps these tests apart from values stored
        // elsewhere.
        char pattern[] = "/tmp/vantor-regcmd-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        vantor::testing::SetRegistryFolder(folder);
    }
    void TearDown() override {
        // The library is shut down while its folder still exists; only then is the folder setting
        // cleared and the folder deleted.
        InputLibraryTest::TearDown();
        vantor::testing::SetRegistryFolder("");
        std::filesystem::remove_all(folder);
    }
    // Takes the input library down and sets it up again with the same record, so that a value read
    // afterwards has to survive a restart of the library.
    void SetUpAgain() {
        vantor::input::Destructor();
        vantor::input::Constructor(nullptr);
        vantor::input::PassCoreData(record);
    }
    std::string folder;
};

TEST_F(RegistryCommands, ValuesLastAcrossSetUps) {
    WriteRegistryDword("Software\\Vantor Game", "Level", 12);
    WriteRegistryString("Software\\Vantor Game", "Player", "Ada");
    SetUpAgain();
    EXPECT_EQ(ReadRegistryDword("Software\\Vantor Game", "Level"), 12);
    EXPECT_EQ(Take(ReadRegistryString("Software\\Vantor Game", "Player")), "Ada");
    // Writing to the existing key replaces the values.
    WriteRegistryDword("Software\\Vantor Game", "Level", -3);
    WriteRegistryString("Software\\Vantor Game", "Player", nullptr);
    // The value is stored as an unsigned 32-bit number and must come back as the same negative
    // int.
    EXPECT_EQ(ReadRegistryDword("Software\\Vantor Game", "Level"), -3);
    // Writing a null text stores an empty one; the earlier value does not stay.
    EXPECT_EQ(Take(ReadRegistryString("Software\\Vantor Game", "Player")), "");
}

TEST_F(RegistryCommands, MissingKeysAndValues) {
    // A missing number reads as 0 and a missing text as an empty string, so a caller cannot tell
    // them from stored values of that kind.
    EXPECT_EQ(ReadRegistryDword("No\\Such\\Key", "Value"), 0);
    EXPECT_EQ(Take(ReadRegistryString("No\\Such\\Key", "Value")), "");
    WriteRegistryDword("Some", "Number", 5);
    EXPECT_EQ(ReadRegistryDword("Some", "Other"), 0);
    EXPECT_EQ(Take(ReadRegistryString("Some", "Other")), "");
}

TEST_F(RegistryCommands, SizeLimits) {
    // 254 characters and the terminator fill 255 bytes, the longest value name that works. One
    // more and the number reads back as 0, while a key name of that length makes the text read
    // return null.
    std::string name254(254, 'n'), name255(255, 'n');
    WriteRegistryDword("Limits", name254.c_str(), 1);
    EXPECT_EQ(ReadRegistryDword("Limits", name254.c_str()), 1);
    WriteRegistryDword("Limits", name255.c_str(), 1);
    EXPECT_EQ(ReadRegistryDword("Limits", name255.c_str()), 0);
    EXPECT_EQ(ReadRegistryString(name255.c_str(), "x"), nullptr);
    // Texts: up to 255 characters are written; from 254 on (with the terminator 255 bytes
    // or more) they read back empty.
    std::string text253(253, 't'), text254(254, 't'), text255(255, 't'), text256(256, 't');
    WriteRegistryString("Limits", "a", text253.c_str());
    EXPECT_EQ(Take(ReadRegistryString("Limits", "a")), text253);
    WriteRegistryString("Limits", "b", text254.c_str());
    EXPECT_EQ(Take(ReadRegistryString("Limits", "b")), "");
    WriteRegistryString("Limits", "c", text255.c_str());
    EXPECT_EQ(Take(ReadRegistryString("Limits", "c")), "");
    WriteRegistryString("Limits", "d", "short");
    // The refused write must also leave the value already stored under that name untouched.
    WriteRegistryString("Limits", "d", text256.c_str());  // too long: not written
    EXPECT_EQ(Take(ReadRegistryString("Limits", "d")), "short");
}

TEST_F(RegistryCommands, TextWithoutTerminatorEndsAtItsSize) {
    HKEY key = nullptr;
    // Writes through the registry functions directly, because the text must be stored without its
    // terminator.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Raw", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char bytes[] = {'a', 'b', 'c'};
    // The size of 3 is the only thing that marks the end of this text; reading on past it would
    // add stray bytes.
    ASSERT_EQ(RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes), 3), ERROR_SUCCESS);
    // The low byte is stored first, giving 41 42 43 00 in memory. The read does not insist on a
    // text type.
    DWORD number = 0x00434241;  // "ABC" and a zero: a dword read as text
    ASSERT_EQ(RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(Take(ReadRegistryString("Raw", "Text")), "abc");
    EXPECT_EQ(Take(ReadRegistryString("Raw", "Number")), "ABC");
}

}  // namespace
