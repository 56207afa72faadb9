// Controller selection, state commands and force feedback over virtual controllers.
#include <string>
#include <vector>

#include "platform/dinput/haptics.h"
#include "platform/dinput/haptics_hooks.h"
#include "tests/runtime/input/input_fixture.h"

namespace {

// Keeps the device index, which detaching needs, beside the open handle, through which the tests
// move axes, hats and buttons. An index of -1 means that nothing is left to detach.
struct Pad {
    int index = -1;
    SDL_Joystick* joystick = nullptr;
};

// Attaches a virtual controller with the full set of inputs the state commands are asked about: 8
// axes, 32 buttons and 4 hats. The caller closes the handle and detaches the index.
Pad AttachPad(const char* name) {
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 8;
    desc.nbuttons = 32;
    desc.nhats = 4;
    desc.name = name;
    Pad pad;
    // A device index is a position among the attached controllers, not a lasting identity, so it
    // shifts when an earlier controller is detached.
    pad.index = SDL_JoystickAttachVirtualEx(&desc);
    pad.joystick = SDL_JoystickOpen(pad.index);
    return pad;
}

class NoController : public vantor::testing::InputLibraryTest {};

TEST_F(NoController, StateCommandsAnswerZero) {
    int (*commands[])() = {JoystickUp,       JoystickDown,    JoystickLeft,    JoystickRight,     JoystickX,
                           JoystickY,        JoystickZ,       JoystickFireA,   JoystickFireB,     JoystickFireC,
                           JoystickFireD,    JoystickSliderA, JoystickSliderB, JoystickSliderC,   JoystickSliderD,
                           JoystickTwistX,   JoystickTwistY,  JoystickTwistZ,  GetControlDeviceX, GetControlDeviceY,
                           GetControlDeviceZ};
    for (auto command : commands) EXPECT_EQ(command(), 0);
    // Hat numbers run from 0 to 3. Number 4 answers -1 even with no controller, while a valid hat
    // answers 0, the same value as a hat pushed up.
    EXPECT_EQ(JoystickHatAngle(0), 0);
    EXPECT_EQ(JoystickHatAngle(4), -1);
    EXPECT_EQ(Take(GetControlDeviceName()), "");
    // Reading the state with no controller is not an error; the commands in the next test, which
    // select or drive one, do report.
    EXPECT_EQ(errorWord, 0);
}

TEST_F(NoController, ErrorNumbers) {
    SetControlDevice("Nothing Attached");
    EXPECT_EQ(errorWord, 4001);
    // The word is cleared before each command, so the number checked next can only come from that
    // command.
    errorWord = 0;
    ForceUp(10);
    EXPECT_EQ(errorWord, 4101);
    errorWord = 0;
    ForceAutoCenterOn();
    EXPECT_EQ(errorWord, 4101);
    errorWord = 0;
    ForceNoEffect();
    EXPECT_EQ(errorWord, 4101);
}

TEST_F(NoController, EmptyListIsPresent) {
    ListControlDevices();
    // A list with no entries is still marked present, which keeps "nothing attached" apart from
    // "never listed".
    EXPECT_EQ(record->checklistPresent, 1);
    EXPECT_EQ(record->checklistCount, 0);
}

class WithControllers : public vantor::testing::InputLibraryTest {
protected:
    // Both pads exist before the library is set up. The plain one is attached first, so choosing
    // the force feedback pad cannot be a result of attachment order.
    void BeforeSetup() override {
        vantor::testing::UseRecordingHaptics("Force Pad");
        plain = AttachPad("Plain Pad");
        force = AttachPad("Force Pad");
    }
    // The library is taken down first, so it has let go of the controllers before their handles
    // are closed and the devices detached.
    void TearDown() override {
        InputLibraryTest::TearDown();
        for (Pad* p : {&plain, &force}) {
            SDL_JoystickClose(p->joystick);
        }
        // Detach the later one first: device indexes move down.
        SDL_JoystickDetachVirtual(force.index);
        // UnpluggedControllerReadsAsNoController detaches this pad itself and sets the index to
        // -1, so it must not be detached again here.
        if (plain.index >= 0) SDL_JoystickDetachVirtual(plain.index);
        vantor::testing::StopRecordingHaptics();
    }
    // Searches from the newest call back and answers null if the operation was not recorded. The
    // pointer leads into the recorder's own list, so read it before another force command or a
    // clear changes that list.
    static const vantor::testing::HapticCall* Last(const char* operation) {
        const auto& calls = vantor::testing::RecordedHapticCalls();
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->operation == operation) return &*it;
        return nullptr;
    }
    static int Count(const char* operation) {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto& c : vantor::testing::RecordedHapticCalls()) n += c.operation == operation;
        return n;
    }
    Pad plain, force;
};

TEST_F(WithControllers, ForceFeedbackControllerIsChosenFirst) {
    EXPECT_EQ(Take(GetControlDeviceName()), "Force Pad");
    // Selection turned auto-centre off.
    ASSERT_NE(Last("autocenter"), nullptr);
    EXPECT_EQ(Last("autocenter")->value, 0);
    SetControlDevice("Plain Pad");
    EXPECT_EQ(errorWord, 0);
    EXPECT_EQ(Take(GetControlDeviceName()), "Plain Pad");
    // The plain pad was selected without an error, but it has no haptic device, so the force
    // command is what fails.
    ForceUp(10);
    EXPECT_EQ(errorWord, 4101);
    errorWord = 0;
    SetControlDevice("Missing Pad");
    EXPECT_EQ(errorWord, 4001);
    EXPECT_EQ(JoystickX(), 0);  // no controller in use
}

// The wanted index counts controllers of the wanted name, so a controller that is not the
// first one attached can be chosen by its name.
TEST_F(WithControllers, LaterControllerChosenByName) {
    // With the recording haptics gone, "Force Pad" is an ordinary controller, so it can only be
    // found by its name and not by a preference for force feedback.
    vantor::testing::StopRecordingHaptics();
    SetControlDevice("Force Pad");
    EXPECT_EQ(errorWord, 0);
    EXPECT_EQ(Take(GetControlDeviceName()), "Force Pad");
    ForceUp(10);  // no force feedback without the haptic device
    EXPECT_EQ(errorWord, 4101);
}

TEST_F(WithControllers, ListMarksForceFeedbackControllers) {
    ListControlDevices();
    ASSERT_EQ(record->checklistPresent, 1);
    ASSERT_EQ(record->checklistCount, 2);
    EXPECT_EQ(record->checklistHasStrings, 1);
    // The list follows the order of attachment, unlike the choice at set-up, and valueA is 1 for a
    // controller with force feedback.
    EXPECT_STREQ(record->checklist[0].string, "Plain Pad");
    EXPECT_EQ(record->checklist[0].valueA, 0);
    EXPECT_STREQ(record->checklist[1].string, "Force Pad");
    EXPECT_EQ(record->checklist[1].valueA, 1);
}

TEST_F(WithControllers, EveryStateCommand) {
    SetControlDevice("Plain Pad");
    SDL_Joystick* j = plain.joystick;
    // Axes 0 to 2 feed X, Y and Z, 3 to 5 the three twists, and 6 and 7 sliders A and B. SDL's raw
    // values run from -32768 to 32767.
    SDL_JoystickSetVirtualAxis(j, 0, -32768);
    SDL_JoystickSetVirtualAxis(j, 1, 32767);
    SDL_JoystickSetVirtualAxis(j, 2, 16384);
    SDL_JoystickSetVirtualAxis(j, 3, 32767);
    SDL_JoystickSetVirtualAxis(j, 4, -32768);
    SDL_JoystickSetVirtualAxis(j, 5, 0);
    SDL_JoystickSetVirtualAxis(j, 6, 32767);
    SDL_JoystickSetVirtualAxis(j, 7, -32768);
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_UP);
    SDL_JoystickSetVirtualHat(j, 3, SDL_HAT_LEFT);
    for (int b : {0, 2, 31}) SDL_JoystickSetVirtualButton(j, b, SDL_PRESSED);
    EXPECT_EQ(JoystickX(), -1000);
    EXPECT_EQ(JoystickY(), 1000);
    // X, Y and Z are scaled to -1000..1000, so half of the positive travel, 16384 of 32768, reads
    // 500.
    EXPECT_EQ(JoystickZ(), 500);
    // The four direction commands follow the signs of X and Y: negative X is left, and positive Y
    // is down.
    EXPECT_EQ(JoystickLeft(), 1);
    EXPECT_EQ(JoystickRight(), 0);
    EXPECT_EQ(JoystickDown(), 1);
    EXPECT_EQ(JoystickUp(), 0);
    EXPECT_EQ(JoystickTwistX(), 65535);  // axes without a set range keep the full one
    EXPECT_EQ(JoystickTwistY(), 0);
    // The full range runs from 0 to 65535, which is the raw value plus 32768, so a raw 0 reads
    // 32768.
    EXPECT_EQ(JoystickTwistZ(), 32768);
    EXPECT_EQ(JoystickSliderA(), 65535);
    EXPECT_EQ(JoystickSliderB(), 0);
    // No axis of the pad feeds sliders C and D, so they read 0.
    EXPECT_EQ(JoystickSliderC(), 0);
    EXPECT_EQ(JoystickSliderD(), 0);
    EXPECT_EQ(JoystickFireA(), 1);
    EXPECT_EQ(JoystickFireB(), 0);
    EXPECT_EQ(JoystickFireC(), 1);
    EXPECT_EQ(JoystickFireD(), 0);
    // Buttons count from 0 to 31; a number on either side of that range answers 0.
    EXPECT_EQ(JoystickFireX(31), 1);
    EXPECT_EQ(JoystickFireX(32), 0);
    EXPECT_EQ(JoystickFireX(-1), 0);
    // Angles are hundredths of a degree clockwise from up. A hat pushed up is therefore 0, and a
    // centred one needs -1 to differ from it.
    EXPECT_EQ(JoystickHatAngle(0), 0);
    EXPECT_EQ(JoystickHatAngle(1), -1);  // centred
    EXPECT_EQ(JoystickHatAngle(3), 27000);
    EXPECT_EQ(JoystickHatAngle(4), -1);
    EXPECT_EQ(GetControlDeviceX(), -1000);
    EXPECT_EQ(GetControlDeviceY(), 1000);
    EXPECT_EQ(GetControlDeviceZ(), 500);
    SDL_JoystickSetVirtualAxis(j, 0, 32767);
    EXPECT_EQ(JoystickRight(), 1);
}

TEST_F(WithControllers, UnpluggedControllerReadsAsNoController) {
    SetControlDevice("Plain Pad");
    SDL_Joystick* j = plain.joystick;
    SDL_JoystickSetVirtualAxis(j, 0, -32768);
    SDL_JoystickSetVirtualAxis(j, 2, 32767);
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_LEFT);
    SDL_JoystickSetVirtualButton(j, 0, SDL_PRESSED);
    // The pad must first be seen to answer with something other than 0, or the zeros after
    // unplugging would prove nothing.
    ASSERT_EQ(JoystickX(), -1000);
    ASSERT_EQ(JoystickFireA(), 1);
    SDL_JoystickDetachVirtual(plain.index);
    force.index -= 1;  // the later controller moves down
    // TearDown reads both indexes, so they have to match the devices that are still attached.
    plain.index = -1;
    SDL_JoystickUpdate();
    // Every state command answers as with no controller, and keeps doing so.
    for (int read = 0; read < 2; ++read) {
        EXPECT_EQ(JoystickX(), 0);
        EXPECT_EQ(JoystickZ(), 0);
        EXPECT_EQ(JoystickLeft(), 0);
        EXPECT_EQ(JoystickFireA(), 0);
        // A centred hat on a live controller would answer -1; the 0 shows that the pad counts as
        // absent.
        EXPECT_EQ(JoystickHatAngle(0), 0);
        EXPECT_EQ(GetControlDeviceX(), 0);
        EXPECT_EQ(GetControlDeviceZ(), 0);
    }
    EXPECT_EQ(errorWord, 0);
}

TEST_F(WithControllers, DirectionalForces) {
    struct Case {
        void (*command)(int);
        // SDL's polar direction names where a force comes from, in hundredths of a degree
        // clockwise from north. An upward push therefore comes from the south, 18000, and a push
        // to the left from the east, 9000.
        int direction;
    } cases[] = {{ForceUp, 18000}, {ForceDown, 0}, {ForceLeft, 9000}, {ForceRight, 27000}};
    for (const Case& c : cases) {
        // Clearing for each command makes the counts below concern this one direction.
        vantor::testing::ClearRecordedHapticCalls();
        c.command(50);
        const auto* made = Last("new");
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->effect.type, SDL_HAPTIC_CONSTANT);
        EXPECT_EQ(made->effect.constant.direction.type, SDL_HAPTIC_POLAR);
        EXPECT_EQ(made->effect.constant.direction.dir[0], c.direction);
        EXPECT_EQ(made->effect.constant.length, 100u);
        // Magnitude 50 is 5000 of 10000, and 5000 x 32767 / 10000 = 16383.5 is cut to 16383.
        EXPECT_EQ(made->effect.constant.level, 16383);  // 5000 of 10000
        EXPECT_EQ(Count("run"), 1);
        // A second call sets the same effect again and starts it.
        c.command(100);
        ASSERT_NE(Last("update"), nullptr);
        EXPECT_EQ(Last("update")->effect.constant.level, 32767);
        EXPECT_EQ(Count("new"), 1);
        // The recording still holds the first call's start, so a second one shows that the update
        // was followed by a new start.
        EXPECT_GE(Count("run"), 2);
    }
    EXPECT_EQ(errorWord, 0);
}

TEST_F(WithControllers, ConstantForceStartsOnTheFirstCall) {
    ForceConstant(20, 1500);
    const auto* made = Last("new");
    ASSERT_NE(made, nullptr);
    // The duration is passed on with 50 added: 1500 gives 1550.
    EXPECT_EQ(made->effect.constant.length, 1550u);
    EXPECT_EQ(made->effect.constant.direction.dir[0], 0);
    EXPECT_EQ(Count("run"), 1);
    ForceConstant(20, 0);
    // Duration 0 means without end and gets no 50 added. The effect from the first call is updated
    // here, not made again.
    EXPECT_EQ(Last("update")->effect.constant.length, SDL_HAPTIC_INFINITY);
}

TEST_F(WithControllers, AngleAndArgumentChecks) {
    // The arguments are magnitude, angle and duration. An angle outside 0 to 360 reports 4104, a
    // magnitude outside 0 to 100 reports 4102, and a negative duration 4103.
    ForceAngle(50, 361, 100);
    EXPECT_EQ(errorWord, 4104);
    errorWord = 0;
    ForceAngle(101, 0, 100);
    EXPECT_EQ(errorWord, 4102);
    errorWord = 0;
    ForceAngle(-1, 0, 100);  // negative magnitudes are above 100 unsigned
    EXPECT_EQ(errorWord, 4102);
    errorWord = 0;
    ForceAngle(50, -1, 100);
    EXPECT_EQ(errorWord, 4104);
    errorWord = 0;
    ForcePeriodicFast(50, -5);
    EXPECT_EQ(errorWord, 4103);
    errorWord = 0;
    // A refused argument must stop the command before any effect is made on the device.
    EXPECT_EQ(Count("new"), 0);
    ForceAngle(30, 45, 250);
    const auto* made = Last("new");
    ASSERT_NE(made, nullptr);
    // 45 degrees become 4500 with no half turn added, so angle 0 matches ForceDown's direction and
    // not ForceUp's.
    EXPECT_EQ(made->effect.constant.direction.dir[0], 4500);
    EXPECT_EQ(made->effect.constant.length, 300u);
    EXPECT_EQ(errorWord, 0);
}

TEST_F(WithControllers, PeriodicDamperStopAndAutoCentre) {
    ForcePeriodicFast(40, 0);
    const auto* fast = Last("new");
    ASSERT_NE(fast, nullptr);
    EXPECT_EQ(fast->effect.type, SDL_HAPTIC_SINE);
    // The fast and slow effects differ in their period, 50 against 100; each is an effect of its
    // own, as the stop count further down confirms.
    EXPECT_EQ(fast->effect.periodic.period, 50);
    EXPECT_EQ(fast->effect.periodic.length, SDL_HAPTIC_INFINITY);
    ForcePeriodicSlow(40, 100);
    EXPECT_EQ(Last("new")->effect.periodic.period, 100);
    EXPECT_EQ(Last("new")->effect.periodic.length, 150u);
    vantor::testing::ClearRecordedHapticCalls();
    ForceDamper(100, 200);
    // The calls are copied out, so both can be examined together whatever happens to the
    // recorder's list.
    std::vector<vantor::testing::HapticCall> dampers;
    for (const auto& c : vantor::testing::RecordedHapticCalls())
        if (c.operation == "new") dampers.push_back(c);
    ASSERT_EQ(dampers.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const auto& d = dampers[i].effect.condition;
        EXPECT_EQ(d.type, SDL_HAPTIC_DAMPER);
        EXPECT_EQ(d.direction.type, SDL_HAPTIC_CARTESIAN);
        // The two dampers point opposite ways along the same axis. Each has a coefficient on its
        // right side only, so together they cover movement both ways.
        EXPECT_EQ(d.direction.dir[0], i == 0 ? 1 : -1);
        EXPECT_EQ(d.right_coeff[0], 16383);  // 100 x 50 of 10000
        EXPECT_EQ(d.left_coeff[0], 0);
        EXPECT_EQ(d.right_sat[0], 65535);
        EXPECT_EQ(d.length, 250u);
    }
    EXPECT_EQ(Count("run"), 2);
    vantor::testing::ClearRecordedHapticCalls();
    ForceNoEffect();
    // The clear emptied the recording but not the effects, so those made before it are stopped
    // too: 1 + 1 + 2 = 4.
    EXPECT_EQ(Count("stop"), 4);  // fast, slow and the two dampers
    ForceAutoCenterOn();
    EXPECT_EQ(Last("autocenter")->value, 100);
    ForceAutoCenterOff();
    EXPECT_EQ(Last("autocenter")->value, 0);
    EXPECT_EQ(errorWord, 0);
}

}  // namespace
