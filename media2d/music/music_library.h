// The music library's lifecycle entries, called by the engine runtime.
#pragma once

#include "platform/win32/types.h"
#include "runtime/core/core_record.h"

namespace vantor::music {

void Constructor(HWND window);
void Destructor();
void SetErrorHandler(int* word);
void PassCoreData(CoreRecord* record);
void RefreshD3D(int mode);
// Once per frame: notices the ends of tracks and restarts looping ones.
void Update();

// The MCI command-string entry the library sends CD commands through; tests put a recorder
// in its place. Null restores the system's.
using MciCommandSender = DWORD (*)(const char* command, char* answer, UINT answerSize, HWND callback);
void SetMciCommandSender(MciCommandSender sender);

}  // namespace vantor::music
