// State and helpers shared by the file library's command files.
#pragma once

#include <memory>
#include <string>

#include "platform/win32/types.h"
#include "runtime/core/media_file.h"
#include "services/file/file_errors.h"

struct CoreRecord;

namespace vantor::file {

struct FileSlot {
    HANDLE handle = nullptr;
    int atEnd = 0;
    // Opened for reading: the media file is held until the close, which rescrambles it.
    std::unique_ptr<vantor::core::MediaFile> media;
};

struct FileState {
    FileSlot files[kHighestFile + 1];
    HANDLE search = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
    int searchStep = -1;  // 0 an entry is current, -1 no more entries
    bool searchRan = false;
    WIN32_FIND_DATAA entry{};
    char result[kResultBuffer] = {};
    CoreRecord* record = nullptr;
    HANDLE shellProcess = nullptr;  // held by ExecuteFileAndWait until its wait ends
};

FileState& State();

// The slot of a number: reports 8213 (stored or soft) when outside 1..64.
FileSlot* SlotFor(int number, bool stored);
// The slot of an open number: also reports 8204 when it is closed.
FileSlot* OpenSlot(int number, bool stored);
bool NameFits(const char* name);
// Reads up to size bytes: the count read (the end flag set when short), -1 on failure.
int ReadExact(FileSlot& slot, void* out, DWORD size);
bool WriteExact(FileSlot& slot, const void* data, DWORD size);
char* HandOut(const std::string& text);
std::string CurrentFolder();

}  // namespace vantor::file
