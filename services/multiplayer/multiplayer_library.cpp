// Lifecycle of the multiplayer library and the services it takes at set-up.
#include "services/multiplayer/multiplayer_library.h"

#include "media2d/bitmap/bitmap_commands.h"
#include "media2d/sound/sound_commands.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/image_links.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/object_links.h"
#include "runtime/display/display_library.h"
#include "services/memblock/memblock_commands.h"
#include "services/multiplayer/net_session.h"

namespace vantor::multiplayer {

MultiplayerServices& Services() {
    static MultiplayerServices services;
    return services;
}

void Constructor() { FreeCurrentMessage(); }

void Destructor() { FreeNetGame(); }

void SetErrorHandler(int* word) {
    State().errorWord = word;
    vantor::core::sharedErrorPointer = word;
}

void PassCoreData(CoreRecord* record) {
    State().record = record;
    MultiplayerServices& s = Services();
    s.createMemoryBlock = ::CreateMemoryBlock;
    s.deleteMemoryBlock = ::DeleteMemoryBlock;
    s.memoryBlockExists = ::MemoryBlockExists;
    s.memoryBlockPointer = ::GetMemoryBlockPointer;
    s.memoryBlockSize = ::GetMemoryBlockSize;
    s.blockFromImage = ::MakeMemoryBlockFromImage;
    s.blockFromBitmap = ::MakeMemoryBlockFromBitmap;
    s.blockFromSound = ::MakeMemoryBlockFromSound;
    s.blockFromMesh = ::MakeMemoryBlockFromMesh;
    s.imageFromBlock = ::MakeImageFromMemoryBlock;
    s.bitmapFromBlock = ::MakeBitmapFromMemoryBlock;
    s.soundFromBlock = ::MakeSoundFromMemoryBlock;
    s.meshFromBlock = ::MakeMeshFromMemoryBlock;
    s.soundExists = ::SoundExists;
    // The image library publishes its links when it is wired (the memory blocks reach its
    // pixels through the data services the composition root gives them).
    s.imageExists = vantor::core::GetImageLinks().imageExists;
    s.bitmapExists = ::BitmapExists;
    // The object library publishes its links when it is wired.
    s.objectExists = vantor::core::GetObjectLinks().objectExists;
    s.meshExists = vantor::core::GetObjectLinks().meshExists;
}

void RefreshD3D(int) {}

void Wire(vantor::core::LibrarySlotTable& t) {
    t.multiplayer.constructor = Constructor;
    t.multiplayer.destructor = Destructor;
    t.multiplayer.setErrorHandler = SetErrorHandler;
    t.multiplayer.passCoreData = PassCoreData;
    vantor::display::RegisterRefreshEntry(vantor::display::kRefreshMultiplayer, RefreshD3D);
}

}  // namespace vantor::multiplayer
