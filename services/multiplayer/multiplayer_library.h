// Lifecycle entries of the multiplayer library and the services it takes from the memory
// block and item libraries (set by PassCoreData; a missing service makes its command fail
// as when the item does not exist).
#pragma once

#include <cstdint>

struct CoreRecord;

namespace vantor::core {
struct LibrarySlotTable;
}

namespace vantor::multiplayer {

struct MultiplayerServices {
    void (*createMemoryBlock)(int block, int size) = nullptr;
    void (*deleteMemoryBlock)(int block) = nullptr;
    int (*memoryBlockExists)(int block) = nullptr;
    int64_t (*memoryBlockPointer)(int block) = nullptr;
    int (*memoryBlockSize)(int block) = nullptr;
    void (*blockFromImage)(int block, int image) = nullptr;
    void (*blockFromBitmap)(int block, int bitmap) = nullptr;
    void (*blockFromSound)(int block, int sound) = nullptr;
    void (*blockFromMesh)(int block, int mesh) = nullptr;
    void (*imageFromBlock)(int image, int block) = nullptr;
    void (*bitmapFromBlock)(int bitmap, int block) = nullptr;
    void (*soundFromBlock)(int sound, int block) = nullptr;
    void (*meshFromBlock)(int mesh, int block) = nullptr;
    int (*imageExists)(int image) = nullptr;
    int (*bitmapExists)(int bitmap) = nullptr;
    int (*soundExists)(int sound) = nullptr;
    int (*objectExists)(int object) = nullptr;
    int (*meshExists)(int mesh) = nullptr;
};

void Constructor();
void Destructor();
void SetErrorHandler(int* word);
void PassCoreData(CoreRecord* record);
void RefreshD3D(int mode);
void Wire(vantor::core::LibrarySlotTable& table);

// The services PassCoreData installed; replaceable afterwards.
MultiplayerServices& Services();

}  // namespace vantor::multiplayer
