// WireLibraries: clears the core record, gives it its defaults and fills the slot table with
// every built-in library's entries, in the set-up order. Each library has its own block
// below holding its one Wire call; a library that does not exist yet leaves its block
// empty, and its slots are skipped.
#include <cstring>

#include "engine/startup.h"
#include "engine/startup_hooks.h"
#include "levels/level/level_library.h"
#include "media2d/basic2d/basic2d_library.h"
#include "media2d/bitmap/bitmap_library.h"
#include "media2d/image/image_library.h"
#include "media2d/music/music_wiring.h"
#include "media2d/sound/sound_wiring.h"
#include "media2d/sprite/sprite_wiring.h"
#include "media2d/video/video_wiring.h"
#include "objects/object/object_library.h"
#include "objects/object/object_wiring.h"
#include "platform/win32/kernel.h"
#include "runtime/core/core_record.h"
#include "runtime/core/library_slots.h"
#include "runtime/display/display_wiring.h"
#include "runtime/input/input_wiring.h"
#include "runtime/support/support_wiring.h"
#include "runtime/text/text_wiring.h"
#include "scene/camera/camera_library.h"
#include "scene/light/light_library.h"
#include "scene/maths/maths_library.h"
#include "scene/matrix/matrix_library.h"
#include "scene/particles/particle_library.h"
#include "services/file/file_library.h"
#include "services/ftp/ftp_library.h"
#include "services/memblock/memblock_library.h"
#include "services/multiplayer/multiplayer_library.h"
#include "services/system/system_library.h"

namespace {

using vantor::core::LibrarySlotTable;

void WireBuiltInLibraries(LibrarySlotTable& t) {
    // --- display ---
    vantor::display::Wire(t);

    // --- 2D drawing ---
    vantor::basic2d::Wire(t);

    // --- text ---
    vantor::text::Wire(t);

    // --- image ---
    vantor::image::Wire(t);

    // --- sprite ---
    vantor::sprite::Wire(t);

    // --- input ---
    vantor::input::Wire(t);

    // --- system ---
    vantor::system::Wire(t);

    // --- sound ---
    vantor::sound::Wire(t);

    // --- music ---
    vantor::music::Wire(t);

    // --- file ---
    vantor::file::Wire(t);

    // --- FTP ---
    vantor::ftp::Wire(t);

    // --- memory block ---
    vantor::memblock::Wire(t);

    // --- animation (video) ---
    vantor::animation::Wire(t);

    // --- bitmap ---
    vantor::bitmap::Wire(t);

    // --- multiplayer ---
    vantor::multiplayer::Wire(t);

    // --- camera ---
    vantor::camera::Wire(t);

    // --- light ---
    vantor::light::Wire(t);

    // --- matrix (terrain grids) ---
    vantor::matrix::Wire(t);

    // --- 3D object ---
    vantor::objects::object::Wire(t);

    // --- level ---
    vantor::levels::level::Wire(t);

    // --- maths ---
    vantor::maths::Wire(t);

    // --- particle ---
    vantor::particles::Wire(t);
}

// Libraries in separate modules: entries looked up by name in each module the record holds.
void WireOptional(LibrarySlotTable& t) {
    CoreRecord* record = GetCoreRecord();
    for (int i = 0; i < vantor::core::kOptionalCount; ++i) {
        HMODULE module = record->optionalModuleHandles[i];
        auto& slots = t.optional[i];
        slots = vantor::core::OptionalSlots{};
        if (!module) continue;
        const bool csg = i == vantor::core::kOptionalCsg;
        slots.constructor = reinterpret_cast<void*>(GetProcAddress(module, csg ? "ConstructorCSG" : "Constructor"));
        slots.destructor = reinterpret_cast<vantor::core::PlainEntry>(
            GetProcAddress(module, csg ? "DestructorCSG" : "Destructor"));
        slots.setErrorHandler = reinterpret_cast<vantor::core::ErrorHandlerEntry>(
            GetProcAddress(module, "SetErrorHandler"));
        slots.passCoreData = reinterpret_cast<vantor::core::CoreDataEntry>(GetProcAddress(module, "PassCoreData"));
        if (i == vantor::core::kOptionalUpdate) {
            slots.update = reinterpret_cast<vantor::core::PlainEntry>(GetProcAddress(module, "Update"));
        }
    }
}

vantor::startup::WiringHook wiringHook = nullptr;

}  // namespace

void vantor::startup::SetWiringHook(WiringHook hook) { wiringHook = hook; }

int WireLibraries() {
    CoreRecord* record = GetCoreRecord();
    std::memset(static_cast<void*>(record), 0, sizeof(CoreRecord));
    record->inkColour = 0xFFFFFFFFu;
    record->paperColour = 0;
    record->pointerShown = 1;
    record->escapeEnds = 1;
    record->renderPassIndex = 0;
    record->renderPassCount = 1;

    LibrarySlotTable& t = vantor::core::Slots();
    t = LibrarySlotTable{};
    WireBuiltInLibraries(t);
    WireOptional(t);
    // The media file hooks, published for the core's window to install.
    vantor::support::Wire(t);
    if (wiringHook) wiringHook(t);
    return 1;
}
