// The registered RefreshD3D entries: one slot per library that keeps device objects. Each
// library registers its entry from its own Wire function; the display library copies them
// into its refresh list on every release/restore round. Kept in the core so that a library
// registers without linking the display.
#pragma once

namespace vantor::core {

using RefreshEntry = void (*)(int mode);
enum RefreshSlot : int {
    kRefreshText = 0,
    kRefresh2D = 1,
    kRefreshSprite = 2,
    kRefreshImage = 3,
    kRefreshInput = 4,
    kRefreshSystem = 5,
    kRefreshMemblock = 6,
    kRefreshBitmap = 7,
    kRefreshVideo = 8,
    kRefreshMultiplayer = 9,
    kRefresh3DObject = 10,
    kRefreshCamera = 11,
    kRefreshMatrix = 12,
    kRefreshLight = 13,
    kRefreshParticle = 14,
    // 15 unused
    kRefreshMaths = 16,
    // 17..21 unused
    kRefreshSound = 22,
    kRefreshMusic = 23,
    // 24, 25 unused
    kRefreshSlotCount = 26
};

// A slot outside the list is ignored.
void RegisterRefreshEntry(RefreshSlot slot, RefreshEntry entry);
void ClearRefreshEntries();
// The registered entries, kRefreshSlotCount of them (empty slots null).
const RefreshEntry* RegisteredRefreshEntries();

// Between a release round and the restore round that follows it (which may wait for a device
// that cannot be made yet) no library holds a device: the frame loop runs no library pass.
// The display sets it with each round.
void SetLibrariesReleased(bool released);
bool LibrariesReleased();

}  // namespace vantor::core
