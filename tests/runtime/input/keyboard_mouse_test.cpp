// Keyboard, typed-text and mouse commands from pushed input.
#include "platform/testing/message_boxes.h"
#include "platform/win32/window.h"
#include "tests/runtime/input/input_fixture.h"

namespace {

using KeyboardMouse = vantor::testing::InputLibraryTest;

// The left and right Ctrl and Shift keys answer to the same command, so each side has its own
// case. The key is released at the end of a case, which keeps the next case's first check at 0.
TEST_F(KeyboardMouse, NamedKeysFollowTheirScanCodes) {
    struct Case {
        SDL_Scancode key;
        int (*query)();
    } cases[] = {
        {SDL_SCANCODE_UP, IsUpKeyDown},         {SDL_SCANCODE_DOWN, IsDownKeyDown},
        {SDL_SCANCODE_LEFT, IsLeftKeyDown},     {SDL_SCANCODE_RIGHT, IsRightKeyDown},
        {SDL_SCANCODE_LCTRL, IsControlKeyDown}, {SDL_SCANCODE_RCTRL, IsControlKeyDown},
        {SDL_SCANCODE_LSHIFT, IsShiftKeyDown},  {SDL_SCANCODE_RSHIFT, IsShiftKeyDown},
        {SDL_SCANCODE_SPACE, IsSpaceKeyDown},   {SDL_SCANCODE_ESCAPE, IsEscapeKeyDown},
        {SDL_SCANCODE_RETURN, IsReturnKeyDown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.key));
        EXPECT_EQ(c.query(), 0);
        PushKey(c.key, true);
        // A held key answers 1 at every call.
        EXPECT_EQ(c.query(), 1);
        EXPECT_EQ(c.query(), 1);
        PushKey(c.key, false);
        EXPECT_EQ(c.query(), 0);
    }
}

TEST_F(KeyboardMouse, KeysByScanCode) {
    EXPECT_EQ(GetScanCode(), 0);
    // The higher code, 0x1F, goes down first, so the answer 0x1E below follows from the order of
    // codes and not from the order of pressing.
    PushKey(SDL_SCANCODE_S, true);
    PushKey(SDL_SCANCODE_A, true);
    EXPECT_EQ(IsKeyDown(0x1E), 1);
    EXPECT_EQ(IsKeyDown(0x1F), 1);
    EXPECT_EQ(IsKeyDown(0x20), 0);
    EXPECT_EQ(GetScanCode(), 0x1E);  // the lowest key down
    // Codes outside the key state are never down.
    for (int code : {-1, 256, 1000, -100000}) EXPECT_EQ(IsKeyDown(code), 0) << code;
    PushKey(SDL_SCANCODE_A, false);
    PushKey(SDL_SCANCODE_S, false);
    EXPECT_EQ(GetScanCode(), 0);
}

TEST_F(KeyboardMouse, MovementTotalsResetWhenRead) {
    PushMotion(4, -2);
    PushMotion(6, 1);
    // 4 + 6 = 10. Reading hands out the total and starts it again from 0.
    EXPECT_EQ(GetMouseMoveX(), 10);
    EXPECT_EQ(GetMouseMoveX(), 0);
    // X was read and starts again at 1, while Y still holds all three movements: -2 + 1 + 1 = 0.
    PushMotion(1, 1);
    // Each total is kept until its own command hands it out.
    EXPECT_EQ(GetMouseMoveY(), 0);
    EXPECT_EQ(GetMouseMoveY(), 0);
    EXPECT_EQ(GetMouseMoveX(), 1);
}

TEST_F(KeyboardMouse, WheelTotalAndMovement) {
    PushWheel(2);
    // A wheel step counts 120, so two steps make 240, and the step back leaves 120.
    EXPECT_EQ(GetMouseZ(), 240);
    PushWheel(-1);
    // Reading the total with GetMouseZ took nothing from the movement, which is still 240 - 120 =
    // 120.
    EXPECT_EQ(GetMouseMoveZ(), 120);
    EXPECT_EQ(GetMouseMoveZ(), 0);
    EXPECT_EQ(GetMouseZ(), 120);  // the wheel total is never reset
}

TEST_F(KeyboardMouse, ClickMask) {
    EXPECT_EQ(GetMouseClick(), 0);
    PushButton(SDL_BUTTON_LEFT, true);
    // Left is bit 1, right 2, middle 4 and X1 8, so all four together make 15.
    EXPECT_EQ(GetMouseClick(), 1);
    PushButton(SDL_BUTTON_RIGHT, true);
    EXPECT_EQ(GetMouseClick(), 3);
    PushButton(SDL_BUTTON_MIDDLE, true);
    PushButton(SDL_BUTTON_X1, true);
    EXPECT_EQ(GetMouseClick(), 15);
    PushButton(SDL_BUTTON_LEFT, false);
    PushButton(SDL_BUTTON_MIDDLE, false);
    PushButton(SDL_BUTTON_X1, false);
    EXPECT_EQ(GetMouseClick(), 2);
    PushButton(SDL_BUTTON_RIGHT, false);
    EXPECT_EQ(GetMouseClick(), 0);
}

TEST_F(KeyboardMouse, MousePositionComesFromTheCoreRecord) {
    // The position is read from the record's own fields, while the movement totals come from
    // pushed motion.
    record->mouseX = 123;
    record->mouseY = 45;
    EXPECT_EQ(GetMouseX(), 123);
    EXPECT_EQ(GetMouseY(), 45);
}

// A window without a client area (here: no window at all) has nothing to scale by.
TEST_F(KeyboardMouse, PositionMouseWithoutClientArea) {
    PositionMouse(10, 20);
    EXPECT_EQ(GetMouseX(), 10);
    EXPECT_EQ(GetMouseY(), 20);
    // Placing the pointer is not movement, so the total stays at 0.
    EXPECT_EQ(GetMouseMoveX(), 0);
}

TEST_F(KeyboardMouse, TypedText) {
    EXPECT_EQ(GetEntry(), nullptr);  // no buffer yet
    // Clearing has to accept a record that has no buffer yet.
    ClearEntryBuffer();
    AllocOrFreeString(&record->typedCharacters, 32);
    std::strcpy(record->typedCharacters, "ab\bc");
    // GetEntry hands out a string of its own, which Take frees, so the record's buffer is still
    // there to be cleared. The backspace stays in the text as a character and is not applied.
    EXPECT_EQ(Take(GetEntry()), "ab\bc");
    ClearEntryBuffer();
    EXPECT_EQ(Take(GetEntry()), "");
    // The test made this buffer and has to free it; the null keeps the shared record from pointing
    // at freed memory.
    AllocOrFreeString(&record->typedCharacters, 0);
    record->typedCharacters = nullptr;
}

TEST_F(KeyboardMouse, PointerShowAndShape) {
    // The count belongs to the whole process, so the checks compare with its value at the start.
    int shown = vantor::platform::CursorShowCount();
    HideMouse();
    HideMouse();
    EXPECT_EQ(record->pointerShown, 0);
    // Win32 counts each hide and show, so a second hide that got through would need a second show
    // to bring the pointer back. pointerShown guards against that.
    EXPECT_EQ(vantor::platform::CursorShowCount(), shown - 1);  // hidden once
    ShowMouse();
    ShowMouse();
    EXPECT_EQ(record->pointerShown, 1);
    EXPECT_EQ(vantor::platform::CursorShowCount(), shown);
    // A lambda without captures can write to this variable only because it is static.
    static int lastShape = -1;
    record->cursorService = [](int shape) { lastShape = shape; };
    ChangeMouseCursor(7);
    EXPECT_EQ(lastShape, 7);
}

// Made again over a live set-up, the library lets go of its old DirectInput object.
TEST_F(KeyboardMouse, ReconstructionReleasesTheOldDirectInput) {
    IDirectInput8* first = &*vantor::input::State().directInput;
    // The extra reference keeps the old object alive past the second set-up, so its count can
    // still be asked for.
    first->AddRef();
    vantor::input::Constructor(nullptr);
    vantor::input::PassCoreData(record);
    // Release answers the references left. 0 means the test held the last one, so the library had
    // dropped its own.
    EXPECT_EQ(first->Release(), 0u);
    PushKey(SDL_SCANCODE_UP, true);
    EXPECT_EQ(IsUpKeyDown(), 1);
    PushKey(SDL_SCANCODE_UP, false);
}

TEST_F(KeyboardMouse, WithoutDevicesEverythingReadsEmpty) {
    // TearDown calls Destructor again, so a second call must do no harm.
    vantor::input::Destructor();
    PushKey(SDL_SCANCODE_UP, true);
    PushMotion(3, 3);
    PushButton(SDL_BUTTON_LEFT, true);
    EXPECT_EQ(IsUpKeyDown(), 0);
    EXPECT_EQ(GetMouseMoveX(), 0);
    EXPECT_EQ(GetMouseClick(), 0);
    // The key and button are released even though nothing reads them, so they are not still down
    // in the next test.
    PushKey(SDL_SCANCODE_UP, false);
    PushButton(SDL_BUTTON_LEFT, false);
}

}  // namespace

namespace {

// Without a window the devices cannot be tied to one: the set-up stops with a warning.
class KeyboardWithoutWindow : public vantor::testing::InputLibraryTest {
protected:
    // The base SetUp has already stored a window handle, and this hook takes it out again before
    // the library sees the record. The log is cleared so that it holds only the messages of this
    // set-up.
    void BeforeSetup() override {
        vantor::testing::ClearMessageBoxLog();
        record->window = nullptr;
    }
};

TEST_F(KeyboardWithoutWindow, SetUpFailsWithItsMessage) {
    const auto& log = vantor::testing::MessageBoxLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, "Failed to set cooperative level for keyboard in input library");
    EXPECT_EQ(log[0].caption, "Runtime Error");
    // The failed set-up leaves no keyboard or mouse device behind, so pushed input is not seen.
    PushKey(SDL_SCANCODE_UP, true);
    EXPECT_EQ(IsUpKeyDown(), 0);
    EXPECT_EQ(GetMouseClick(), 0);
    PushKey(SDL_SCANCODE_UP, false);
    SetControlDevice("");
    EXPECT_EQ(errorWord, 4001);  // DirectInput itself is gone too
}

}  // namespace
