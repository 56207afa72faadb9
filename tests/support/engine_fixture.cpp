#include "tests/support/engine_fixture.h"

#include <cstdlib>
#include <cstring>

#include "engine/startup.h"
#include "platform/testing/clock.h"

namespace {

// A static inside a function is built at its first use, so the body can be set even while other
// files' globals are still being initialised.
std::function<int()>& GameBody() {
    static std::function<int()> body;
    return body;
}

int gameMainCalls = 0;

// Lets a string literal serve as a template argument, which it cannot do directly. N counts the
// closing 0, so text stays a valid C string: "2d.DrawBox" has 10 letters and gives N = 11.
template <size_t N>
struct Name {
    char text[N];
    constexpr Name(const char (&s)[N]) {
        for (size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};

// The name is part of the template, so each name yields a function of its own that needs no
// captured data. Args repeats the parameter types of the slot it goes into; the values passed are
// ignored.
template <Name name, typename... Args>
void Rec(Args...) {
    vantor::testing::Record(name.text);
}

template <typename Slot, typename Value>
void Fill(Slot& slot, Value value) {
    if (!slot) slot = value;
}

// Lifecycle entries of one library, each recording "<library>.<Entry>".
#define VANTOR_STAND_IN_LIFECYCLE(entries, library, ...) \
    do { \
        Fill((entries).constructor, &Rec<library ".Constructor", ##__VA_ARGS__>); \
        Fill((entries).destructor, &Rec<library ".Destructor">); \
        Fill((entries).setErrorHandler, &Rec<library ".SetErrorHandler", int*>); \
        Fill((entries).passCoreData, &Rec<library ".PassCoreData", CoreRecord*>); \
    } while (0)

std::vector<int>& Cameras() {
    static std::vector<int> cameras{0};
    return cameras;
}
// A position in Cameras(), not a camera number.
size_t cameraIndex = 0;

void StartCameraLoopStandIn(bool skipClear) {
    vantor::testing::Record(skipClear ? "frame.StartCameraLoop(1)" : "frame.StartCameraLoop(0)");
    cameraIndex = 0;
}

// Past the end of the list the answer is -1, which also covers an empty list.
int GetRenderCameraStandIn() { return cameraIndex < Cameras().size() ? Cameras()[cameraIndex] : -1; }

// Answers 1 when no camera is left. With cameras {0, 5}, the first call moves to index 1 and
// answers 0; the second moves to index 2 and answers 1.
int AdvanceCameraLoopStandIn(bool prepareNext) {
    vantor::testing::Record(prepareNext ? "frame.AdvanceCameraLoop(1)" : "frame.AdvanceCameraLoop(0)");
    ++cameraIndex;
    return cameraIndex < Cameras().size() ? 0 : 1;
}

// The display entries as they were before wrapping; the wrappers forward to these.
vantor::core::DisplaySlots& RealDisplay() {
    static vantor::core::DisplaySlots real;
    return real;
}
// With -1 the constructor wrapper forwards to the saved entry; otherwise 1 answers true and any
// other number false.
int displayConstructorResult = -1;

}  // namespace

int GameMain() {
    // Counted before the body runs, so a body that asks GameMainCalls finds its own call included.
    ++gameMainCalls;
    return GameBody() ? GameBody()() : 0;
}

namespace vantor::testing {

void SetGameMain(std::function<int()> body) { GameBody() = std::move(body); }
int GameMainCalls() { return gameMainCalls; }

void UseHeadlessRun(uint32_t msPerPump) {
    // The last argument 1 overwrites what the environment already holds, so a developer's own
    // settings cannot open a window or a sound device.
    setenv("VANTOR_VIDEO", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    UseManualClock(1000, msPerPump);
}

int StartHeadlessEngine(uint32_t msPerPump) {
    UseHeadlessRun(msPerPump);
    StartEngine();
    return vantor::startup::LastStartResult();
}

int StartHeadlessEngineOnce() {
    // The initialiser of a static runs once, even when several threads arrive together. A failing
    // result is kept as well, so later calls answer it without a new attempt.
    static const int result = [] {
        setenv("VANTOR_VIDEO", "offscreen", 0);
        // The last argument 0 keeps a value that is already set, so silent audio is only the
        // default here.
        setenv("VANTOR_AUDIO", "null", 0);
        return StartHeadlessEngine();
    }();
    return result;
}

// Handed out by reference so that a test can clear it between steps; nothing in these functions
// empties it.
std::vector<std::string>& CallLog() {
    static std::vector<std::string> log;
    return log;
}

void Record(const std::string& call) { CallLog().push_back(call); }

std::vector<std::string> CallsStartingWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& c : CallLog()) {
        // An entry shorter than the prefix does not match, and an empty prefix matches every
        // entry.
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    }
    return out;
}

void InstallRecordingStandIns(vantor::core::LibrarySlotTable& t) {
    VANTOR_STAND_IN_LIFECYCLE(t.drawing2D, "2d", HMODULE);
    Fill(t.drawing2D.drawBox, &Rec<"2d.DrawBox", int, int, int, int>);
    Fill(t.drawing2D.copyScreenArea, &Rec<"2d.CopyScreenArea", int, int, int, int, int, int>);
    Fill(t.drawing2D.drawLine, &Rec<"2d.DrawLine", int, int, int, int>);
    Fill(t.drawing2D.lockPixels, &Rec<"2d.LockPixels">);
    Fill(t.drawing2D.unlockPixels, &Rec<"2d.UnlockPixels">);
    Fill(t.drawing2D.drawDot, &Rec<"2d.DrawDot", int, int>);
    Fill(t.drawing2D.drawCircle, &Rec<"2d.DrawCircle", int, int, int>);
    VANTOR_STAND_IN_LIFECYCLE(t.text, "text", HMODULE);
    Fill(t.text.setFont, &Rec<"text.SetFont", char*, int>);
    VANTOR_STAND_IN_LIFECYCLE(t.image, "image", HMODULE);
    Fill(t.image.linkSpriteLibrary, &Rec<"image.LinkSpriteLibrary", HMODULE>);
    Fill(t.image.setImageColorKey, &Rec<"image.SetImageColorKey", int, int, int>);
    VANTOR_STAND_IN_LIFECYCLE(t.sprite, "sprite", HMODULE, HMODULE);
    // Per-frame entries are logged under "frame." whichever library owns them, so
    // CallsStartingWith("frame.") shows the order of a frame across libraries.
    Fill(t.sprite.saveSpriteBackdrop, &Rec<"frame.SaveSpriteBackdrop">);
    Fill(t.sprite.drawSprites, &Rec<"frame.DrawSprites">);
    Fill(t.sprite.drawSpriteBackdrop, &Rec<"frame.DrawSpriteBackdrop">);
    VANTOR_STAND_IN_LIFECYCLE(t.input, "input", HMODULE);
    Fill(t.input.frameEntry, &Rec<"frame.InputFrame">);
    VANTOR_STAND_IN_LIFECYCLE(t.system, "system");
    VANTOR_STAND_IN_LIFECYCLE(t.sound, "sound", HWND);
    Fill(t.sound.update, &Rec<"frame.SoundUpdate">);
    VANTOR_STAND_IN_LIFECYCLE(t.music, "music", HWND);
    Fill(t.music.update, &Rec<"frame.MusicUpdate">);
    VANTOR_STAND_IN_LIFECYCLE(t.file, "file");
    VANTOR_STAND_IN_LIFECYCLE(t.ftp, "ftp", HMODULE);
    VANTOR_STAND_IN_LIFECYCLE(t.memblock, "memblock", HMODULE);
    VANTOR_STAND_IN_LIFECYCLE(t.animation, "animation", HMODULE);
    Fill(t.animation.update, &Rec<"frame.AnimationUpdate">);
    VANTOR_STAND_IN_LIFECYCLE(t.bitmap, "bitmap", HMODULE);
    VANTOR_STAND_IN_LIFECYCLE(t.multiplayer, "multiplayer");
    VANTOR_STAND_IN_LIFECYCLE(t.camera, "camera", HMODULE, HMODULE);
    Fill(t.camera.startCameraLoop, &StartCameraLoopStandIn);
    Fill(t.camera.getRenderCamera, &GetRenderCameraStandIn);
    Fill(t.camera.advanceCameraLoop, &AdvanceCameraLoopStandIn);
    Fill(t.camera.drawCameraPass, &Rec<"frame.DrawCameraPass">);
    VANTOR_STAND_IN_LIFECYCLE(t.light, "light", HMODULE);
    VANTOR_STAND_IN_LIFECYCLE(t.matrix, "matrix", HMODULE, HMODULE);
    Fill(t.matrix.drawMatricesPass0, &Rec<"frame.DrawMatricesPass0">);
    Fill(t.matrix.drawMatricesPass1, &Rec<"frame.DrawMatricesPass1">);
    VANTOR_STAND_IN_LIFECYCLE(t.object, "object", HMODULE, HMODULE, HMODULE, HMODULE);
    Fill(t.object.stencilPassStart, &Rec<"frame.StencilPassStart">);
    Fill(t.object.drawAllObjects, &Rec<"frame.DrawAllObjects">);
    Fill(t.object.drawObjectPass3, &Rec<"frame.DrawObjectPass3">);
    Fill(t.object.stencilPassEnd, &Rec<"frame.StencilPassEnd">);
    Fill(t.object.drawObjectPass4, &Rec<"frame.DrawObjectPass4">);
    Fill(t.object.collisionFrameStart, &Rec<"frame.CollisionFrameStart">);
    Fill(t.object.collisionFrameEnd, &Rec<"frame.CollisionFrameEnd">);
    VANTOR_STAND_IN_LIFECYCLE(t.level, "level", HMODULE, HMODULE, HMODULE, HMODULE);
    Fill(t.level.worldPrePass, &Rec<"frame.WorldPrePass">);
    Fill(t.level.worldRenderPass, &Rec<"frame.WorldRenderPass">);
    Fill(t.level.worldPostPass, &Rec<"frame.WorldPostPass">);
    VANTOR_STAND_IN_LIFECYCLE(t.maths, "maths", HMODULE);
    VANTOR_STAND_IN_LIFECYCLE(t.particle, "particle", HMODULE, HMODULE);
    Fill(t.particle.updateParticles, &Rec<"frame.UpdateParticles">);
}

// The table must hold the real display entries at this point. Wrapping it twice without restoring
// them would save the wrappers as the real entries, and each would then call itself without end.
void WrapDisplayEntries(vantor::core::LibrarySlotTable& t, int constructorResult) {
    // A forced constructor answer makes the whole display a stand-in.
    RealDisplay() = constructorResult == -1 ? t.display : vantor::core::DisplaySlots{};
    // The wrappers capture nothing, so the forced answer reaches them through this variable.
    displayConstructorResult = constructorResult;
    auto& d = t.display;
    d.constructor = [] {
        Record("display.Constructor");
        if (displayConstructorResult != -1) return displayConstructorResult == 1;
        return RealDisplay().constructor ? RealDisplay().constructor() : true;
    };
    d.destructor = [] {
        Record("display.Destructor");
        if (RealDisplay().destructor) RealDisplay().destructor();
    };
    d.setErrorHandler = [](int* word) {
        Record("display.SetErrorHandler");
        if (RealDisplay().setErrorHandler) RealDisplay().setErrorHandler(word);
    };
    d.passCoreData = [](CoreRecord* record, int mode) {
        // Any mode but 0 is logged as 1, while the real entry gets the number unchanged.
        Record(mode ? "display.PassCoreData(1)" : "display.PassCoreData(0)");
        if (RealDisplay().passCoreData) RealDisplay().passCoreData(record, mode);
    };
    d.overrideHWND = [](HWND window) {
        Record("display.OverrideHWND");
        if (RealDisplay().overrideHWND) RealDisplay().overrideHWND(window);
    };
    d.clearDisplay = [](int r, int g, int b) {
        Record("display.ClearDisplay");
        if (RealDisplay().clearDisplay) RealDisplay().clearDisplay(r, g, b);
    };
    d.beginDisplayScene = [] {
        Record("frame.BeginDisplayScene");
        if (RealDisplay().beginDisplayScene) RealDisplay().beginDisplayScene();
    };
    d.endDisplayScene = [] {
        Record("frame.EndDisplayScene");
        if (RealDisplay().endDisplayScene) RealDisplay().endDisplayScene();
    };
    d.presentDisplay = [] {
        Record("frame.PresentDisplay");
        if (RealDisplay().presentDisplay) RealDisplay().presentDisplay();
    };
    d.setModeDirect = [](int w, int h, int depth, int windowed, int vp, int lockable) {
        Record("display.SetModeDirect(" + std::to_string(w) + "," + std::to_string(h) + "," + std::to_string(depth) +
               "," + std::to_string(windowed) + "," + std::to_string(vp) + "," + std::to_string(lockable) + ")");
        // With no real entry the answer is true, so the caller goes on as if the mode had been
        // set. A call with 640, 480, 32, 1, 0, 0 is logged as
        // "display.SetModeDirect(640,480,32,1,0,0)".
        return RealDisplay().setModeDirect ? RealDisplay().setModeDirect(w, h, depth, windowed, vp, lockable) : true;
    };
    d.forceWindowedDevice = [] {
        Record("display.ForceWindowedDevice");
        if (RealDisplay().forceWindowedDevice) RealDisplay().forceWindowedDevice();
    };
}

// The loop position is left as it is; the next StartCameraLoop sets it back to 0.
void SetStandInCameras(std::vector<int> cameras) { Cameras() = std::move(cameras); }

}  // namespace vantor::testing
