// WireLibraries: clears the core record, gives it its defaults and fills the slot table with
// every built-in library's entries. Each library has its own block below; a library that does
// not exist yet leaves its block empty, and its slots are skipped.
#include <cstring>

#include "platform/win32/kernel.h"
#include "runtime/core/core_record.h"
#include "runtime/core/library_slots.h"
#include "media2d/music/music_library.h"
#include "media2d/sound/sound_library.h"
#include "media2d/video/video_library.h"
#include "runtime/display/display_library.h"
#include "runtime/input/input_library.h"
#include "runtime/startup/startup.h"
#include "runtime/support/media_files.h"
#include "runtime/core/window.h"
#include "runtime/text/text_commands.h"
#include "scene/light/light_library.h"
#include "scene/maths/maths_library.h"
#include "services/multiplayer/multiplayer_library.h"

namespace {

using vantor::core::LibrarySlotTable;

// The display constructor's result is turned into a bool by the lambda, true only for 1. From
// overrideHWND on, the entries are global functions, unlike the lifecycle entries, which live in
// the library's namespace.
void WireDisplay(LibrarySlotTable& t) {
    // --- display ---
    t.display.constructor = [] { return vantor::display::Constructor() == 1; };
    t.display.destructor = vantor::display::Destructor;
    t.display.setErrorHandler = vantor::display::SetErrorHandler;
    t.display.passCoreData = vantor::display::PassCoreData;
    t.display.overrideHWND = OverrideHWND;
    t.display.clearDisplay = ClearDisplay;
    t.display.beginDisplayScene = BeginDisplayScene;
    t.display.endDisplayScene = EndDisplayScene;
    t.display.presentDisplay = PresentDisplay;
    t.display.setModeDirect = SetModeDirect;
    t.display.forceWindowedDevice = ForceWindowedDevice;
}

void Wire2D(LibrarySlotTable&) {
    // --- 2D drawing ---
}

void WireText(LibrarySlotTable& t) {
    // --- text ---
    t.text.constructor = vantor::text::Constructor;
    t.text.destructor = vantor::text::Destructor;
    t.text.setErrorHandler = vantor::text::SetErrorHandler;
    t.text.passCoreData = vantor::text::PassCoreData;
    t.text.drawTextAt = vantor::text::DrawTextService;
    t.text.textWidth = vantor::text::TextWidthService;
    t.text.textHeight = vantor::text::TextHeightService;
    t.text.setFont = vantor::text::SetFontService;
    // RefreshD3D is registered with the display under its own key and not through t. Input, sound,
    // music and animation do the same with theirs.
    vantor::display::RegisterRefreshEntry(vantor::display::kRefreshText, vantor::text::RefreshD3D);
}

void WireImage(LibrarySlotTable&) {
    // --- image ---
}

void WireSprite(LibrarySlotTable&) {
    // --- sprite ---
}

void WireInput(LibrarySlotTable& t) {
    // --- input ---
    t.input.constructor = vantor::input::Constructor;
    t.input.destructor = vantor::input::Destructor;
    t.input.setErrorHandler = vantor::input::SetErrorHandler;
    t.input.passCoreData = vantor::input::PassCoreData;
    // Input's Update goes into frameEntry, while sound, music and animation put theirs into a slot
    // called update.
    t.input.frameEntry = vantor::input::Update;
    vantor::display::RegisterRefreshEntry(vantor::display::kRefreshInput, vantor::input::RefreshD3D);
}

void WireSystem(LibrarySlotTable&) {
    // --- system ---
}

void WireSound(LibrarySlotTable& t) {
    // --- sound ---
    t.sound.constructor = vantor::sound::Constructor;
    t.sound.destructor = vantor::sound::Destructor;
    t.sound.setErrorHandler = vantor::sound::SetErrorHandler;
    t.sound.passCoreData = vantor::sound::PassCoreData;
    t.sound.update = vantor::sound::Update;
    vantor::display::RegisterRefreshEntry(vantor::display::kRefreshSound, vantor::sound::RefreshD3D);
}

void WireMusic(LibrarySlotTable& t) {
    // --- music ---
    t.music.constructor = vantor::music::Constructor;
    t.music.destructor = vantor::music::Destructor;
    t.music.setErrorHandler = vantor::music::SetErrorHandler;
    t.music.passCoreData = vantor::music::PassCoreData;
    t.music.update = vantor::music::Update;
    vantor::display::RegisterRefreshEntry(vantor::display::kRefreshMusic, vantor::music::RefreshD3D);
}

void WireFile(LibrarySlotTable&) {
    // --- file ---
}

void WireFtp(LibrarySlotTable&) {
    // --- FTP ---
}

void WireMemblock(LibrarySlotTable&) {
    // --- memory block ---
}

void WireAnimation(LibrarySlotTable& t) {
    // --- animation (video) ---
    t.animation.constructor = vantor::animation::Constructor;
    t.animation.destructor = vantor::animation::Destructor;
    t.animation.setErrorHandler = vantor::animation::SetErrorHandler;
    t.animation.passCoreData = vantor::animation::PassCoreData;
    t.animation.update = vantor::animation::Update;
    vantor::display::RegisterRefreshEntry(vantor::display::kRefreshVideo, vantor::animation::RefreshD3D);
}

void WireBitmap(LibrarySlotTable&) {
    // --- bitmap ---
}

// The filling is left to the library's own Wire, as for light and maths; a new entry for one of
// these three belongs there and not here.
void WireMultiplayer(LibrarySlotTable& t) {
    // --- multiplayer ---
    vantor::multiplayer::Wire(t);
}

void WireCamera(LibrarySlotTable&) {
    // --- camera ---
}

void WireLight(LibrarySlotTable& t) {
    // --- light ---
    vantor::light::Wire(t);
}

void WireMatrix(LibrarySlotTable&) {
    // --- matrix (terrain grids) ---
}

void WireObject(LibrarySlotTable&) {
    // --- 3D object ---
}

void WireLevel(LibrarySlotTable&) {
    // --- level ---
}

void WireMaths(LibrarySlotTable& t) {
    // --- maths ---
    vantor::maths::Wire(t);
}

void WireParticle(LibrarySlotTable&) {
    // --- particle ---
}

// Libraries in separate modules: entries looked up by name in each module the record holds.
void WireOptional(LibrarySlotTable& t) {
    // The position i selects both the module handle in the record and the slots in t.optional, so
    // the two arrays have to keep the same order.
    CoreRecord* record = GetCoreRecord();
    for (int i = 0; i < vantor::core::kOptionalCount; ++i) {
        HMODULE module = record->optionalModuleHandles[i];
        auto& slots = t.optional[i];
        // Cleared before the handle is tested, so a library without a module is left with empty
        // slots.
        slots = vantor::core::OptionalSlots{};
        if (!module) continue;
        // The CSG module exports its constructor and destructor with a CSG suffix; the other names
        // are the same for every module. GetProcAddress gives null for a name that is not
        // exported, so a slot can be null even when its module is loaded.
        const bool csg = i == vantor::core::kOptionalCsg;
        // Stored as an untyped pointer, unlike the other entries, so it has to be cast to the
        // constructor's real signature before it is called.
        slots.constructor = reinterpret_cast<void*>(GetProcAddress(module, csg ? "ConstructorCSG" : "Constructor"));
        slots.destructor = reinterpret_cast<vantor::core::PlainEntry>(
            GetProcAddress(module, csg ? "DestructorCSG" : "Destructor"));
        slots.setErrorHandler =
            reinterpret_cast<vantor::core::ErrorHandlerEntry>(GetProcAddress(module, "SetErrorHandler"));
        slots.passCoreData = reinterpret_cast<vantor::core::CoreDataEntry>(GetProcAddress(module, "PassCoreData"));
        // Update is looked up for this one position only; elsewhere slots.update keeps its value
        // from the reset above.
        if (i == vantor::core::kOptionalUpdate) {
            slots.update = reinterpret_cast<vantor::core::PlainEntry>(GetProcAddress(module, "Update"));
        }
    }
}

vantor::startup::WiringHook wiringHook = nullptr;

}  // namespace

// There is room for one hook: a second call replaces the first, and null switches it off. It has
// to be set before WireLibraries runs to have an effect there.
void vantor::startup::SetWiringHook(WiringHook hook) { wiringHook = hook; }

int WireLibraries() {
    CoreRecord* record = GetCoreRecord();
    // Wipes every field, so anything put into the record earlier is lost and the defaults have to
    // come after. Fields not named below start as 0.
    std::memset(static_cast<void*>(record), 0, sizeof(CoreRecord));
    record->inkColour = 0xFFFFFFFFu;
    record->paperColour = 0;
    record->pointerShown = 1;
    record->escapeEnds = 1;
    record->renderPassIndex = 0;
    // One pass, whose index is 0; the wiped record alone would give a count of 0.
    record->renderPassCount = 1;

    LibrarySlotTable& t = vantor::core::Slots();
    // A fresh table removes entries left from an earlier call, so a block that fills nothing
    // leaves empty slots and not stale ones.
    t = LibrarySlotTable{};
    WireDisplay(t);
    Wire2D(t);
    WireText(t);
    WireImage(t);
    WireSprite(t);
    WireInput(t);
    WireSystem(t);
    WireSound(t);
    WireMusic(t);
    WireFile(t);
    WireFtp(t);
    WireMemblock(t);
    WireAnimation(t);
    WireBitmap(t);
    WireMultiplayer(t);
    WireCamera(t);
    WireLight(t);
    WireMatrix(t);
    WireObject(t);
    WireLevel(t);
    WireMaths(t);
    WireParticle(t);
    WireOptional(t);
    // The three functions are matched by position, so their order here matters.
    vantor::core::SetMediaServices({FindInMediaFolder, UnscrambleMediaFile, RescrambleMediaFile});
    // Comes after every block, so the hook is given the filled table.
    if (wiringHook) wiringHook(t);
    // No step above reports a failure, so the result is 1 on every path.
    return 1;
}
