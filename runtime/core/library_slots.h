// The core's table of every library's entry points. WireLibraries fills it once; the core
// reaches the libraries only through it, and a call through an empty slot is skipped.
#pragma once

#include "platform/win32/types.h"
#include "runtime/core/core_record.h"

namespace vantor::core {

using PlainEntry = void (*)();
using ErrorHandlerEntry = void (*)(int* word);
using CoreDataEntry = void (*)(CoreRecord* record);

// The four lifecycle entries of one library; the constructor's arguments differ by library.
template <typename ConstructorEntry>
struct LibraryEntries {
    // Called before the other set-up entries, with arguments that the library chain supplies.
    ConstructorEntry constructor = nullptr;
    PlainEntry destructor = nullptr;
    // Receives the record's errorWord, normally just ahead of passCoreData; the sprite library
    // gets the two in the opposite order.
    ErrorHandlerEntry setErrorHandler = nullptr;
    CoreDataEntry passCoreData = nullptr;
};

using NoArgConstructor = void (*)();
using ModuleConstructor = void (*)(HMODULE module);
using WindowConstructor = void (*)(HWND window);
using TwoModuleConstructor = void (*)(HMODULE first, HMODULE second);
using FourModuleConstructor = void (*)(HMODULE first, HMODULE second, HMODULE third, HMODULE fourth);
using ThreeModuleConstructor = void (*)(HMODULE first, HMODULE second, HMODULE third);

// Stands apart from LibraryEntries because its constructor returns a bool and its passCoreData
// takes an extra mode.
struct DisplaySlots {
    bool (*constructor)() = nullptr;
    PlainEntry destructor = nullptr;
    ErrorHandlerEntry setErrorHandler = nullptr;
    void (*passCoreData)(CoreRecord* record, int mode) = nullptr;
    void (*overrideHWND)(HWND window) = nullptr;
    void (*clearDisplay)(int red, int green, int blue) = nullptr;
    PlainEntry beginDisplayScene = nullptr;
    PlainEntry endDisplayScene = nullptr;
    // Called by SwapScene after endDisplayScene, and alone by DrawFrame while the libraries are
    // released.
    PlainEntry presentDisplay = nullptr;
    // Gets the count of presented frames, starting at 1, right after that frame was presented.
    void (*captureFrame)(int number) = nullptr;
    bool (*setModeDirect)(int width, int height, int depth, int windowed, int vertexProcessing, int lockable) = nullptr;
    PlainEntry forceWindowedDevice = nullptr;
};

struct DrawingSlots : LibraryEntries<ModuleConstructor> {
    void (*drawBox)(int left, int top, int right, int bottom) = nullptr;
    void (*drawLine)(int x1, int y1, int x2, int y2) = nullptr;
    PlainEntry lockPixels = nullptr;
    PlainEntry unlockPixels = nullptr;
    void (*drawDot)(int x, int y) = nullptr;
    void (*drawCircle)(int centreX, int centreY, int radius) = nullptr;
    void (*copyScreenArea)(int destX, int destY, int width, int height, int sourceX, int sourceY) = nullptr;
};

struct TextSlots : LibraryEntries<ModuleConstructor> {
    void (*drawTextAt)(int x, int y, char* text) = nullptr;
    int (*textWidth)(char* text) = nullptr;
    int (*textHeight)(char* text) = nullptr;
    void (*setFont)(char* name, int size) = nullptr;
};

struct ImageSlots : LibraryEntries<ModuleConstructor> {
    // Must run after the image constructor and before the error word and record are handed over.
    void (*linkSpriteLibrary)(HMODULE spriteModule) = nullptr;
    void (*setImageColorKey)(int red, int green, int blue) = nullptr;
};

struct SpriteSlots : LibraryEntries<TwoModuleConstructor> {
    // Runs before the sprites are drawn in a frame, while drawSpriteBackdrop runs in SwapScene
    // straight after the new scene begins.
    PlainEntry saveSpriteBackdrop = nullptr;
    PlainEntry drawSprites = nullptr;
    PlainEntry drawSpriteBackdrop = nullptr;
};

// Adds an update entry for music, sound and animation, which UpdateLibraries calls in that order.
template <typename ConstructorEntry>
struct UpdatingSlots : LibraryEntries<ConstructorEntry> {
    PlainEntry update = nullptr;
};

struct InputSlots : LibraryEntries<ModuleConstructor> {
    PlainEntry frameEntry = nullptr;  // per-frame entry; does nothing
};

struct CameraSlots : LibraryEntries<TwoModuleConstructor> {
    // If this slot is empty, DrawFrame skips the whole camera loop and so every render pass.
    // skipClear is true when bit 0 of the camera mask is off.
    void (*startCameraLoop)(bool skipClear) = nullptr;
    // Gives the number of the camera being rendered; a negative one gets no render passes.
    int (*getRenderCamera)() = nullptr;
    // Moves on to the next camera; a nonzero result ends the loop, and an empty slot ends it after
    // one turn.
    int (*advanceCameraLoop)(bool prepareNext) = nullptr;
    PlainEntry drawCameraPass = nullptr;
};

struct ObjectSlots : LibraryEntries<FourModuleConstructor> {
    // The stencil start opens each render pass. The end comes after drawAllObjects and
    // drawObjectPass3 but before drawObjectPass4, so that last pass draws outside the pair.
    PlainEntry stencilPassStart = nullptr;
    PlainEntry drawAllObjects = nullptr;
    PlainEntry drawObjectPass3 = nullptr;
    PlainEntry stencilPassEnd = nullptr;
    PlainEntry drawObjectPass4 = nullptr;
    // The collision pair brackets a whole frame, not a pass, and both are skipped when bit 0 of
    // the camera mask is off.
    PlainEntry collisionFrameStart = nullptr;
    PlainEntry collisionFrameEnd = nullptr;
};

struct MatrixSlots : LibraryEntries<TwoModuleConstructor> {
    // Drawn before the objects of a pass; drawMatricesPass1 follows once the stencil pass has
    // ended.
    PlainEntry drawMatricesPass0 = nullptr;
    PlainEntry drawMatricesPass1 = nullptr;
};

struct ParticleSlots : LibraryEntries<TwoModuleConstructor> {
    // Called in every render pass of every camera that runs, so two cameras with one pass each
    // call it twice a frame.
    PlainEntry updateParticles = nullptr;
};

struct LevelSlots : LibraryEntries<FourModuleConstructor> {
    // The pre-pass and post-pass run once a frame around the cameras, but worldRenderPass runs in
    // each render pass.
    PlainEntry worldPrePass = nullptr;
    PlainEntry worldRenderPass = nullptr;
    PlainEntry worldPostPass = nullptr;
};

// Entries of a library living in a separate module, looked up by name.
struct OptionalSlots {
    // Kept untyped, so the caller must cast it to the right constructor type before calling.
    void* constructor = nullptr;  // signature depends on the module
    PlainEntry destructor = nullptr;
    ErrorHandlerEntry setErrorHandler = nullptr;
    CoreDataEntry passCoreData = nullptr;
    PlainEntry update = nullptr;
};

// Optional modules, in the order of the record's optional module handles.
enum OptionalModule : int {
    kOptionalUpdate,  // the update library, whose Update runs in every render pass
    kOptionalCsg,
    kOptionalThird,
    kOptionalFourth,
    kOptionalFifth,
    // Sizes the optional array and ends the loop over the modules, so it must stay last.
    kOptionalCount
};

struct LibrarySlotTable {
    DisplaySlots display;
    DrawingSlots drawing2D;
    TextSlots text;
    ImageSlots image;
    SpriteSlots sprite;
    InputSlots input;
    LibraryEntries<NoArgConstructor> system;
    UpdatingSlots<WindowConstructor> sound;
    UpdatingSlots<WindowConstructor> music;
    LibraryEntries<NoArgConstructor> file;
    LibraryEntries<ModuleConstructor> ftp;
    LibraryEntries<ModuleConstructor> memblock;
    UpdatingSlots<ModuleConstructor> animation;
    LibraryEntries<ModuleConstructor> bitmap;
    LibraryEntries<NoArgConstructor> multiplayer;
    CameraSlots camera;
    LibraryEntries<ModuleConstructor> light;
    MatrixSlots matrix;
    ObjectSlots object;
    LevelSlots level;
    LibraryEntries<ModuleConstructor> maths;
    ParticleSlots particle;
    // Indexed by OptionalModule; only the update library's entry is called during a frame.
    OptionalSlots optional[kOptionalCount];
};

// The one table; tests may fill it with recording stand-ins after WireLibraries.
LibrarySlotTable& Slots();

}  // namespace vantor::core
