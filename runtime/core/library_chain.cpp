/*
 * Builds and tears down the libraries through the slot table, taking module handles, the window
 * and the error word from the core record. The graphics half comes first, because the record must
 * already hold what ConstructLibraries passes on, and both halves can be run again by
 * ReconstructLibraries. Present bytes in the record mark what has been set up and keep the text
 * and optional libraries from being constructed twice.
 */
#include "runtime/core/library_chain.h"

#include "runtime/core/core_record.h"
#include "runtime/core/frame.h"
#include "runtime/core/library_slots.h"

namespace {

using vantor::core::Slots;

// Indexes into the record's moduleHandles, so the order here must match that array: kImageModule
// is 3 and kFurther1 is 4.
enum ModuleHandle : int { kDisplayModule, k2DModule, kSpriteModule, kImageModule, kFurther1, kFurther2, kFurther3 };

HMODULE Module(int index) { return GetCoreRecord()->moduleHandles[index]; }

// Relies on the optional present numbers being consecutive and in OptionalModule order:
// kOptionalCsg is 1, so its byte is the one after kPresentOptional1.
int OptionalPresent(int optional) { return static_cast<int>(kPresentOptional1) + optional; }

template <typename Entries>
void HandOver(const Entries& entries) {
    CoreRecord* record = GetCoreRecord();
    if (entries.setErrorHandler) entries.setErrorHandler(record->errorWord);
    if (entries.passCoreData) entries.passCoreData(record);
}

// Present byte, Constructor with the given arguments, SetErrorHandler, PassCoreData.
template <typename Entries, typename... Args>
void Construct(LibraryPresent present, const Entries& entries, Args... args) {
    // The byte is set before the constructor runs, and also when the library's slots are empty, so
    // it does not show that a constructor was called.
    GetCoreRecord()->present[present] = 1;
    if (entries.constructor) entries.constructor(args...);
    HandOver(entries);
}

template <typename Entries>
void Destroy(const Entries& entries) {
    if (entries.destructor) entries.destructor();
}

}  // namespace

void ConstructGraphicsLibraries() {
    auto& s = Slots();
    CoreRecord* record = GetCoreRecord();
    record->present[kPresentDisplay] = 1;
    // The display's constructor is not called here; the display only receives the record, with
    // mode 1.
    if (s.display.passCoreData) s.display.passCoreData(record, 1);
    Construct(kPresent2D, s.drawing2D, Module(kDisplayModule));
    // The present byte is tested because ReconstructLibraries comes through here again.
    if (!record->present[kPresentText]) Construct(kPresentText, s.text, Module(kDisplayModule));
    record->present[kPresentImage] = 1;
    if (s.image.constructor) s.image.constructor(Module(kDisplayModule));
    // The link goes between the constructor and the hand-over, which is why the image library does
    // not use Construct.
    if (s.image.linkSpriteLibrary) s.image.linkSpriteLibrary(Module(kSpriteModule));
    HandOver(s.image);
    if (s.image.setImageColorKey) s.image.setImageColorKey(0, 0, 0);
    record->present[kPresentSprite] = 1;
    if (s.sprite.constructor) s.sprite.constructor(Module(kDisplayModule), Module(kImageModule));
    // The sprite library gets the record before the error word, the reverse of HandOver, so the
    // calls are written out.
    if (s.sprite.passCoreData) s.sprite.passCoreData(record);
    if (s.sprite.setErrorHandler) s.sprite.setErrorHandler(record->errorWord);
}

void ConstructLibraries(HINSTANCE module) {
    auto& s = Slots();
    CoreRecord* record = GetCoreRecord();
    HWND window = record->window;
    HMODULE display = Module(kDisplayModule);
    HMODULE image = Module(kImageModule);
    Construct(kPresentInput, s.input, module);
    Construct(kPresentSystem, s.system);
    Construct(kPresentSound, s.sound, window);
    Construct(kPresentMusic, s.music, window);
    Construct(kPresentFile, s.file);
    Construct(kPresentFtp, s.ftp, module);
    Construct(kPresentMemblock, s.memblock, module);
    Construct(kPresentAnimation, s.animation, module);
    Construct(kPresentBitmap, s.bitmap, module);
    Construct(kPresentMultiplayer, s.multiplayer);
    Construct(kPresentCamera, s.camera, display, image);
    Construct(kPresentLight, s.light, display);
    Construct(kPresentMatrix, s.matrix, display, image);
    Construct(kPresent3DObject, s.object, display, image, Module(kFurther1), Module(kFurther2));
    Construct(kPresentLevel, s.level, display, image, Module(kFurther1), Module(kFurther2));
    // The third to fifth optional modules are only marked present when their handle is set; no
    // constructor or hand-over is run for them.
    for (int i = vantor::core::kOptionalThird; i < vantor::core::kOptionalCount; ++i) {
        if (record->optionalModuleHandles[i]) record->present[OptionalPresent(i)] = 1;
    }
    Construct(kPresentMaths, s.maths, display);
    Construct(kPresentParticle, s.particle, display, image);
    auto& update = s.optional[vantor::core::kOptionalUpdate];
    // Needs a loaded module and a clear present byte, so a second run of the chain leaves this
    // library alone.
    if (record->optionalModuleHandles[vantor::core::kOptionalUpdate] &&
        !record->present[OptionalPresent(vantor::core::kOptionalUpdate)]) {
        record->present[OptionalPresent(vantor::core::kOptionalUpdate)] = 1;
        if (update.constructor) {
            // The slot holds an untyped pointer, so the cast must match the module's real
            // signature: three module handles here, one for the next library.
            reinterpret_cast<vantor::core::ThreeModuleConstructor>(update.constructor)(display, image,
                                                                                       Module(kFurther1));
        }
        HandOver(update);
    }
    auto& csg = s.optional[vantor::core::kOptionalCsg];
    if (record->optionalModuleHandles[vantor::core::kOptionalCsg] &&
        !record->present[OptionalPresent(vantor::core::kOptionalCsg)]) {
        record->present[OptionalPresent(vantor::core::kOptionalCsg)] = 1;
        if (csg.constructor) reinterpret_cast<vantor::core::ModuleConstructor>(csg.constructor)(display);
        HandOver(csg);
    }
}

void ReconstructLibraries() {
    ConstructGraphicsLibraries();
    ConstructLibraries(GetCoreRecord()->module);
}

void DestroyLibraries() {
    auto& s = Slots();
    Destroy(s.maths);
    Destroy(s.camera);
    Destroy(s.light);
    Destroy(s.matrix);
    Destroy(s.object);
    Destroy(s.level);
    Destroy(s.particle);
    Destroy(s.multiplayer);
    Destroy(s.bitmap);
    Destroy(s.animation);
    Destroy(s.memblock);
    Destroy(s.ftp);
    Destroy(s.file);
    Destroy(s.system);
    Destroy(s.input);
    Destroy(s.sound);
    Destroy(s.music);
}

void DestroyGraphicsLibraries() {
    auto& s = Slots();
    Destroy(s.text);
    // Sprite, image and 2D are destroyed only while their module handle is set, in the reverse of
    // their set-up order; the text library has no such test.
    if (Module(kSpriteModule)) Destroy(s.sprite);
    if (Module(kImageModule)) Destroy(s.image);
    if (Module(k2DModule)) Destroy(s.drawing2D);
}

void DestroyDisplayLibrary() {
    Destroy(Slots().display);
    // With these flags clear, DrawFrame returns before any drawing, ServiceMessages draws no
    // automatic frame and PresentFrame stops counting.
    vantor::core::Frame().displayConstructed = 0;
    vantor::core::Frame().displayReady = 0;
    vantor::core::Frame().countingFrames = 0;
}
