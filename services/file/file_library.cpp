// The file library: numbered files over kernel file handles, the folder search, whole-file
// operations by name and the memory-block transfers. File and directory blocks are in
// file_blocks.cpp.
#include "services/file/file_library.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/win32/files.h"
#include "platform/win32/kernel.h"
#include "runtime/core/checklist.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/library_slots.h"
#include "services/file/file_commands.h"
#include "services/file/file_errors.h"
#include "services/file/file_internal.h"
#include "services/memblock/memblock_commands.h"

namespace vantor::file {

// Runs numbered files, a folder search, whole-file commands and memory-block transfers over one
// FileState that is built on first use and shared by the whole library. A file number passes
// through SlotFor or OpenSlot, which report a bad or closed number themselves, and its bytes then
// move through ReadExact or WriteExact. There is a single search: StartSearch loads the first
// entry, StepSearch moves on, and the GetEntry commands read the current one. ListDirectory and
// ChecklistForFiles use that same search and stop it at their end, so a search begun with
// FindFirstEntry does not outlive them. Text results leave through HandOut, which takes its memory
// from the core record's string service when there is one.
FileState& State() {
    static FileState state;
    return state;
}

namespace {

FileState& state = State();

// Both tests are needed: a failed search leaves INVALID_HANDLE_VALUE, and neither that nor null
// may reach FindClose.
void EndSearch() {
    if (state.search != INVALID_HANDLE_VALUE && state.search) FindClose(state.search);
    state.search = INVALID_HANDLE_VALUE;
    state.searchStep = -1;
    state.searchRan = false;
}

}  // namespace

// The number is the array index itself, so slot 0 exists but is never given out: 64 yields
// files[64], the last slot, while 0 and 65 report and yield null.
FileSlot* SlotFor(int number, bool stored) {
    if (number < 1 || number > kHighestFile) {
        stored ? ReportRuntimeError(kErrorNumber) : ReportSoftError(kErrorNumber);
        return nullptr;
    }
    return &state.files[number];
}

// A null result has already been reported here or in SlotFor, so callers just return and must not
// report again.
FileSlot* OpenSlot(int number, bool stored) {
    FileSlot* slot = SlotFor(number, stored);
    if (!slot) return nullptr;
    if (!slot->handle) {
        stored ? ReportRuntimeError(kErrorNumberClosed) : ReportSoftError(kErrorNumberClosed);
        return nullptr;
    }
    return slot;
}

// Null fails. 259 characters pass and 260 fail, which leaves room for the closing zero in a
// 260-byte Windows path. An empty name passes and is left for the later call to refuse.
bool NameFits(const char* name) { return name && std::strlen(name) <= static_cast<std::size_t>(kMaxName); }

using vantor::core::MediaFile;

// The name after the media lookup, for the commands that only look a file up.
std::string LookedUp(const char* name) { return MediaFile(name, state.record, MediaFile::Hooks::kLookupOnly).Name(); }

// The end flag rises on a short read, not on reaching the last byte. In a 4-byte file the first
// 4-byte read returns 4 and leaves atEnd at 0; the next returns 0 and sets it. A failed read
// returns -1 and leaves the flag as it was.
int ReadExact(FileSlot& slot, void* out, DWORD size) {
    DWORD got = 0;
    if (!ReadFile(slot.handle, out, size, &got, nullptr)) return -1;
    if (got < size) slot.atEnd = 1;
    return static_cast<int>(got);
}

// A write that succeeds but stores fewer bytes than asked counts as a failure too.
bool WriteExact(FileSlot& slot, const void* data, DWORD size) {
    DWORD put = 0;
    return WriteFile(slot.handle, data, size, &put, nullptr) && put == size;
}

char* HandOut(const std::string& text) {
    std::snprintf(state.result, sizeof state.result, "%s", text.c_str());
    void (*service)(char**, int) = state.record && state.record->stringService ? state.record->stringService
                                                                               : AllocOrFreeString;
    char* out = nullptr;
    const std::size_t length = std::strlen(state.result);
    // The size includes the closing zero: "abc" asks for 4 bytes.
    service(&out, static_cast<int>(length + 1));
    if (out) std::memcpy(out, state.result, length + 1);
    return out;
}

std::string CurrentFolder() {
    char buffer[4096];
    DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
    // When the buffer is too small the call returns the size it needs, so n at or above the buffer
    // size means there is no usable text and the result is empty.
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

// Resets the slots and the search without closing any handle, so it belongs before the first use
// or after Destructor. The core record is left as it is.
void Constructor() {
    for (FileSlot& slot : state.files) slot = FileSlot{};
    state.search = INVALID_HANDLE_VALUE;
    state.searchStep = -1;
    state.searchRan = false;
    state.result[0] = 0;
}

void Destructor() {
    EndSearch();
    for (FileSlot& slot : state.files) {
        // The handle is closed before the slot is reset, because the reset destroys the media file
        // that the handle was reading. Clearing the slot also makes a second Destructor call
        // harmless to handles already closed.
        if (slot.handle) CloseHandle(slot.handle);
        slot = FileSlot{};
    }
}

// Keeps the pointer itself, not the number behind it, so the word must outlive its use by the
// error reports.
void SetErrorHandler(int* word) { vantor::core::sharedErrorPointer = word; }
// The record is borrowed, not owned. While it is null, HandOut falls back to AllocOrFreeString,
// the checklist commands to GetCoreRecord, and the listing commands print nothing.
void PassCoreData(CoreRecord* record) { state.record = record; }

void Wire(vantor::core::LibrarySlotTable& t) {
    t.file.constructor = Constructor;
    t.file.destructor = Destructor;
    t.file.setErrorHandler = SetErrorHandler;
    t.file.passCoreData = PassCoreData;
}

}  // namespace vantor::file

using namespace vantor::file;

namespace {

FileState& S() { return State(); }

// Starts a search over "*.*" in the current folder (ending a running one).
bool StartSearch() {
    FileState& s = S();
    if (s.search != INVALID_HANDLE_VALUE && s.search) FindClose(s.search);
    // FindFirstFileA also fills entry, so the first entry is current as soon as this succeeds;
    // callers handle it before they call StepSearch.
    s.search = FindFirstFileA("*.*", &s.entry);
    // Set even when nothing is found, so a following FindNextEntry reports 8002 instead of
    // returning silently as it does when no search was started.
    s.searchRan = true;
    if (s.search == INVALID_HANDLE_VALUE) {
        s.searchStep = -1;
        ReportSoftError(kErrorNothingFound);
        return false;
    }
    s.searchStep = 0;
    return true;
}

// At the end the handle stays open and entry keeps its old data; searchStep at -1 is what tells
// the GetEntry commands to ignore it. StopSearch, the next StartSearch or the Destructor closes
// the handle.
bool StepSearch() {
    FileState& s = S();
    if (FindNextFileA(s.search, &s.entry)) return true;
    s.searchStep = -1;
    return false;
}

// Puts the search back to "never ran": names and dates then come back empty, the type is -1 and
// FindNextEntry does nothing.
void StopSearch() {
    FileState& s = S();
    if (s.search != INVALID_HANDLE_VALUE && s.search) FindClose(s.search);
    s.search = INVALID_HANDLE_VALUE;
    s.searchStep = -1;
    s.searchRan = false;
}

std::string TimeText(const FILETIME& time) {
    const time_t seconds = static_cast<time_t>(vantor::platform::FileTimeToUnixSeconds(time));
    char buffer[64];
    tm parts{};
    if (!localtime_r(&seconds, &parts) || !asctime_r(&parts, buffer)) return {};
    char text[32];
    // asctime_r gives 24 characters and a line feed, such as "Wed Jun 30 21:49:08 1993"; the
    // precision drops the line feed. The time is local, not UTC.
    std::snprintf(text, sizeof text, "%.24s", buffer);
    return text;
}

}  // namespace

// The current folder belongs to the whole process: it decides what the search lists and where
// relative names point.
void SetDirectory(const char* path) {
    if (!NameFits(path) || !SetCurrentDirectoryA(path)) ReportRuntimeError(kErrorFolderNotEntered);
}

char* GetDirectory() {
    std::string folder = CurrentFolder();
    if (folder.size() > static_cast<std::size_t>(kResultBuffer - 1)) folder.resize(kResultBuffer - 1);
    return HandOut(folder);
}

void ListDirectory() {
    FileState& s = S();
    auto print = [&](const std::string& line) {
        // printService takes a non-const char*, so each line is handed over as a writable,
        // zero-terminated copy.
        std::vector<char> text(line.begin(), line.end());
        text.push_back(0);
        if (s.record && s.record->printService) s.record->printService(text.data(), 1);
    };
    print(CurrentFolder() + ":");
    if (StartSearch()) {
        do {
            const bool folder = s.entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
            print(folder ? std::string("<dir>") + s.entry.cFileName : std::string(s.entry.cFileName));
        } while (StepSearch());
    }
    StopSearch();
}

void ListDrives() {
    FileState& s = S();
    // A drive is probed by switching to it, so the starting drive is remembered here and restored
    // after the loop. Leaving early without that would change the folder that relative names use.
    const int start = _getdrive();
    for (int drive = 1; drive <= 26; ++drive) {
        if (_chdrive(drive) != 0) continue;
        char text[4];
        // Drive 1 is A, so 3 gives 'A' + 3 - 1, printed as "C:".
        std::snprintf(text, sizeof text, "%c:", 'A' + drive - 1);
        if (s.record && s.record->printService) s.record->printService(text, 1);
    }
    _chdrive(start);
}

// Walks the folder twice. The first pass counts the entries and finds the longest name, the rows
// are then made large enough, and the second pass fills them. With "a.txt" and "notes.txt", count
// is 2 and longest is 10, the zero included. An empty result reports 8001 and leaves a present
// checklist with no rows.
void ChecklistForFiles() {
    FileState& s = S();
    CoreRecord* record = s.record ? s.record : GetCoreRecord();
    record->checklistPresent = 1;
    record->checklistHasValues = 1;
    record->checklistHasStrings = 1;
    record->checklistCount = 0;
    unsigned longest = 1;
    int count = 0;
    if (StartSearch()) {
        do {
            ++count;
            const unsigned length = static_cast<unsigned>(std::strlen(s.entry.cFileName)) + 1;
            if (length > longest) longest = length;
        } while (StepSearch());
    }
    StopSearch();
    for (int i = 0; i < count; ++i) {
        if (!EnsureChecklistEntry(static_cast<unsigned>(i), longest)) {
            // Row i could not be made, so the list is shortened to the rows before it; the second
            // pass stops at this count.
            count = i;
            break;
        }
    }
    record->checklistCount = 0;
    if (count > 0 && StartSearch()) {
        do {
            const int i = record->checklistCount;
            if (i >= count) break;  // the folder grew between the passes
            ChecklistEntry& row = record->checklist[i];
            // A name that appeared between the passes may be longer than the row, so the copy is
            // bounded by the row's own capacity.
            std::snprintf(row.string, row.stringCapacity + 1, "%s", s.entry.cFileName);
            row.valueA = (s.entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
            // The count grows only after a row is filled, so if entries vanish between the passes
            // it still matches the rows written.
            record->checklistCount = i + 1;
        } while (StepSearch());
    }
    StopSearch();
}

void ChecklistForDrives() {
    FileState& s = S();
    CoreRecord* record = s.record ? s.record : GetCoreRecord();
    std::vector<std::string> roots{"a:\\"};
    for (char letter = 'c'; letter <= 'z'; ++letter) {
        const std::string root = std::string(1, letter) + ":\\";
        const UINT type = GetDriveTypeA(root.c_str());
        if (type == DRIVE_FIXED || type == DRIVE_CDROM) roots.push_back(root);
    }
    record->checklistPresent = 1;
    record->checklistHasValues = 0;
    record->checklistHasStrings = 1;
    record->checklistCount = 0;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        if (!EnsureChecklistEntry(static_cast<unsigned>(i), 255)) break;
        ChecklistEntry& row = record->checklist[i];
        std::snprintf(row.string, row.stringCapacity + 1, "%s", roots[i].c_str());
        record->checklistCount = static_cast<int>(i + 1);
    }
}

void FindFirstEntry() { StartSearch(); }

void FindNextEntry() {
    FileState& s = S();
    if (!s.searchRan) return;
    // The step that discovers the end reports nothing; the call after it reports 8002. With two
    // entries, FindFirstEntry gives the first, one call here gives the second, the next ends the
    // search quietly and the one after reports.
    if (s.searchStep == -1) {
        ReportRuntimeError(kErrorNoMoreEntries);
        return;
    }
    StepSearch();
}

char* GetEntryName() {
    FileState& s = S();
    return HandOut(s.searchRan && s.searchStep == 0 ? s.entry.cFileName : "");
}

// Gives 1 for a folder, 0 for a file and -1 when no entry is current.
int GetEntryType() {
    FileState& s = S();
    if (!s.searchRan || s.searchStep == -1) return -1;
    return (s.entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

char* GetEntryDate() {
    FileState& s = S();
    return HandOut(s.searchRan && s.searchStep == 0 ? TimeText(s.entry.ftLastWriteTime) : "");
}

char* GetEntryCreation() {
    FileState& s = S();
    return HandOut(s.searchRan && s.searchStep == 0 ? TimeText(s.entry.ftCreationTime) : "");
}

// Makes one level: the parent must exist, and a folder that is already there counts as a failure.
void MakeDirectory(const char* path) {
    if (!NameFits(path) || !CreateDirectoryA(path, nullptr)) ReportSoftError(kErrorMakeFolder);
}

void DeleteDirectory(const char* path) {
    if (!NameFits(path) || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        ReportSoftError(kErrorDeleteFolder);
        return;
    }
    // A link, a file or a folder that cannot be opened is left whole; the walk never
    // follows a link, so nothing outside the folder is removed.
    if (!vantor::platform::RemoveFolderTree(path)) ReportSoftError(kErrorDeleteFolder);
}

// Accepts a folder as well as a file, and opens nothing, so a file locked by another program still
// counts.
int DoesPathExist(const char* path) {
    return NameFits(path) && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

char* GetProgramPath() {
    char buffer[kResultBuffer];
    GetModuleFileNameA(S().record ? S().record->module : nullptr, buffer, sizeof buffer);
    return HandOut(buffer);
}

char* GetWindowsFolder() {
    char buffer[kResultBuffer];
    if (GetWindowsDirectoryA(buffer, sizeof buffer) >= sizeof buffer) buffer[0] = 0;
    return HandOut(buffer);
}

// CREATE_ALWAYS empties a file that already exists, unlike OpenFileToWrite, which refuses one.
void MakeFile(const char* name) {
    HANDLE file = NameFits(name)
                      ? CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                      : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        ReportSoftError(kErrorMakeFile);
        return;
    }
    CloseHandle(file);
}

void EraseFile(const char* name) {
    // Windows refuses to delete a read-only file, so the attributes are cleared first. This call
    // also serves as the existence test: a missing file fails here with 8022.
    if (!NameFits(name) || !SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL)) {
        ReportSoftFailure(kErrorEraseFile);
        return;
    }
    if (!DeleteFileA(name) && GetLastError() == ERROR_SHARING_VIOLATION) ReportSoftError(kErrorFileInUse);
}

void CopyFileTo(const char* source, const char* destination) {
    if (!NameFits(source) || !NameFits(destination)) {
        ReportSoftError(kErrorFileNotFound);
        return;
    }
    // Must stay alive until the copy is done, since the copy reads from the name it gives.
    const MediaFile from(source, state.record);
    if (GetFileAttributesA(from.Name()) == INVALID_FILE_ATTRIBUTES) {
        ReportSoftError(kErrorFileNotFound);
    } else if (!CopyFileA(from.Name(), destination, TRUE)) {
        ReportSoftError(kErrorFileExists);
    }
}

namespace {
void MoveEntry(const char* oldName, const char* newName, int failure) {
    if (!NameFits(oldName) || !NameFits(newName)) {
        ReportSoftError(failure);
        return;
    }
    // Tested before the move so that a taken name reports 106 instead of the caller's own failure
    // number.
    if (GetFileAttributesA(newName) != INVALID_FILE_ATTRIBUTES) {
        ReportSoftError(kErrorFileExists);
        return;
    }
    if (!MoveFileA(oldName, newName)) ReportSoftError(failure);
}

// The whole content of a named file, after the media lookup; false when it cannot be read.
bool ReadWhole(const char* name, std::string& path, std::vector<unsigned char>& content) {
    if (!NameFits(name)) return false;
    MediaFile file(name, state.record, MediaFile::Hooks::kLookupOnly);
    path = file.Name();
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        ReportSoftError(kErrorFileNotFound);
        return false;
    }
    try {
        // The limit keeps the size within 32 bits, which WriteByteToFile relies on when it casts
        // the size to DWORD.
        if (!file.Read(kMaxWholeFileBytes)) return false;
        content = file.Bytes();
    } catch (const std::bad_alloc&) {
        // Running out of memory is treated as an unreadable file: ReadByteFromFile gives 0 and
        // WriteByteToFile leaves the file alone.
        return false;
    }
    return true;
}
}  // namespace

void RenameFile(const char* oldName, const char* newName) { MoveEntry(oldName, newName, kErrorRenameFile); }
void MoveFileTo(const char* oldName, const char* newName) { MoveEntry(oldName, newName, kErrorMoveFile); }

// Loads the whole file, changes one byte in memory and writes everything back, so the cost grows
// with the file and not with the change. A position outside the file changes no byte and never
// extends it.
void WriteByteToFile(const char* name, int position, int value) {
    std::string path;
    std::vector<unsigned char> content;
    if (!ReadWhole(name, path, content)) return;
    if (position >= 0 && static_cast<std::size_t>(position) < content.size()) {
        // Only the low 8 bits are stored: 300 becomes 44.
        content[static_cast<std::size_t>(position)] = static_cast<unsigned char>(value & 0xFF);
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD put = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &put, nullptr);
    CloseHandle(file);
}

int ReadByteFromFile(const char* name, int position) {
    std::string path;
    std::vector<unsigned char> content;
    if (!ReadWhole(name, path, content)) return 0;
    if (position < 0 || static_cast<std::size_t>(position) >= content.size()) return 0;
    // The byte is returned signed, so 200 comes back as -56, whereas ReadFileByte returns 200. A 0
    // may also mean an unreadable file or a position outside it.
    return static_cast<signed char>(content[static_cast<std::size_t>(position)]);
}

int DoesFileExist(const char* name) {
    if (!NameFits(name)) return 0;
    const std::string path = LookedUp(name);
    // The test is an actual open for reading. A folder therefore gives 0, and so does a file that
    // OpenFileToWrite still holds, because that open shares nothing.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    CloseHandle(file);
    return 1;
}

int GetFileLength(const char* name) {
    if (!NameFits(name)) return 0;
    const std::string path = LookedUp(name);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    CloseHandle(file);
    // The result is a signed int, so a file of 2 GB or more gives 0, as do an empty file and one
    // that cannot be opened.
    return high == 0 && size <= 0x7FFFFFFFu ? static_cast<int>(size) : 0;
}

void OpenFileToRead(int number, const char* name) {
    FileSlot* slot = SlotFor(number, true);
    if (!slot) return;
    // Checked before anything is opened, so an open number keeps its file, its position and its
    // media file.
    if (slot->handle) return ReportRuntimeError(kErrorNumberOpen);
    if (!NameFits(name)) return ReportRuntimeError(kErrorFileNotFound);
    // Held by the slot while the file is open: the close rescrambles it.
    auto media = std::make_unique<MediaFile>(name, state.record);
    if (GetFileAttributesA(media->Name()) == INVALID_FILE_ATTRIBUTES) return ReportRuntimeError(kErrorFileNotFound);
    HANDLE file = CreateFileA(media->Name(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ReportSoftFailure(kErrorOpenRead);
    // The slot is filled only after every step has succeeded. An earlier return leaves it closed,
    // and the local media object is destroyed on the way out.
    slot->handle = file;
    slot->atEnd = 0;
    slot->media = std::move(media);
}

void OpenFileToWrite(int number, const char* name) {
    FileSlot* slot = SlotFor(number, true);
    if (!slot) return;
    if (slot->handle) return ReportSoftError(kErrorNumberOpen);
    if (!NameFits(name)) return ReportSoftFailure(kErrorOpenWrite);
    if (GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES) return ReportSoftError(kErrorFileExists);
    // CREATE_NEW fails if the file appeared after the check above, so an existing file is not
    // overwritten. The handle has write access only, so reading from this number fails with 8211.
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ReportSoftFailure(kErrorOpenWrite);
    slot->handle = file;
    slot->atEnd = 0;
    slot->media.reset();
}

void CloseFileNumber(int number) {
    FileSlot* slot = OpenSlot(number, false);
    if (!slot) return;
    // Closed before the slot is reset, because the reset destroys the media file the handle was
    // reading.
    CloseHandle(slot->handle);
    *slot = FileSlot{};  // the media file goes: rescrambled
}

int IsFileOpen(int number) {
    FileSlot* slot = SlotFor(number, false);
    return slot && slot->handle ? 1 : 0;
}

// Returns the flag left by the last short read and does not look at the position. After the final
// byte is read it is still 0; one more read, which yields 0 or an empty string, turns it to 1. A
// closed number also gives 0.
int IsFileAtEnd(int number) {
    FileSlot* slot = SlotFor(number, false);
    return slot ? slot->atEnd : 0;
}

namespace {
// One typed read: 0 (with the end flag) past the end, 0 and 8211 when the read fails.
template <typename T>
T ReadValue(int number) {
    FileSlot* slot = OpenSlot(number, false);
    T value{};
    if (!slot) return value;
    unsigned char bytes[sizeof(T)] = {};
    const int got = ReadExact(*slot, bytes, sizeof(T));
    if (got < 0) {
        ReportSoftError(kErrorRead);
        return T{};
    }
    // A value cut off by the end is dropped whole: with 3 bytes left, a 4-byte read uses them up,
    // sets the end flag and returns 0.
    if (got < static_cast<int>(sizeof(T))) return T{};
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// Stores the bytes as they lie in memory, with no conversion, so the matching ReadValue type must
// be used to get the value back.
template <typename T>
void WriteValue(int number, T value) {
    FileSlot* slot = OpenSlot(number, false);
    if (slot && !WriteExact(*slot, &value, sizeof(T))) ReportSoftError(kErrorWrite);
}
}  // namespace

// Byte and word come back unsigned, 0 to 255 and 0 to 65535. The Into forms of both store them
// signed, so a byte of 200 becomes -56 there.
int ReadFileByte(int number) { return ReadValue<uint8_t>(number); }
int ReadFileWord(int number) { return ReadValue<uint16_t>(number); }
int ReadFileLong(int number) { return ReadValue<int32_t>(number); }
float ReadFileFloat(int number) { return ReadValue<float>(number); }
void ReadFileByteInto(int number, int8_t* variable) {
    const int8_t value = static_cast<int8_t>(ReadValue<uint8_t>(number));
    // The read has already happened, so a null variable still moves the file on by one byte.
    if (variable) *variable = value;
}
void ReadFileWordInto(int number, int16_t* variable) {
    const int16_t value = static_cast<int16_t>(ReadValue<uint16_t>(number));
    if (variable) *variable = value;
}
void ReadFileLongInto(int number, int32_t* variable) {
    const int32_t value = ReadValue<int32_t>(number);
    if (variable) *variable = value;
}
float ReadFileFloatInto(int number, float* variable) {
    const float value = ReadValue<float>(number);
    if (variable) *variable = value;
    return value;
}

// Reads byte by byte up to the first control character other than tab. An empty line and the end
// of the file both give an empty string; IsFileAtEnd tells them apart.
char* ReadFileString(int number) {
    FileSlot* slot = OpenSlot(number, false);
    if (!slot) return HandOut("");
    std::string line;
    for (;;) {
        unsigned char byte = 0;
        const int got = ReadExact(*slot, &byte, 1);
        if (got < 0) {
            ReportSoftError(kErrorRead);
            return HandOut("");
        }
        if (got == 0) break;
        if (byte >= 32 || byte == 9) {
            // Characters past 1023 are still read but dropped, so the next call starts on the next
            // line and not in the middle of this one.
            if (line.size() < static_cast<std::size_t>(kMaxLine)) line.push_back(static_cast<char>(byte));
            continue;
        }
        if (byte == 13) {
            unsigned char next = 0;
            // Lines are expected to end in 13, 10, as WriteFileString writes them, so the byte
            // after a 13 is consumed without being looked at. A lone 10 ends a line by itself.
            if (ReadExact(*slot, &next, 1) < 0) ReportSoftError(kErrorRead);
        }
        break;
    }
    return HandOut(line);
}

// Reads the bytes instead of seeking, so that skipping past the end sets the end flag as any short
// read does. 150000 bytes go in steps of 65536, 65536 and 18928.
void SkipFileBytes(int number, int count) {
    FileSlot* slot = OpenSlot(number, false);
    if (!slot || count <= 0) return;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(count < 65536 ? count : 65536));
    for (long long left = count; left > 0;) {
        const DWORD step = static_cast<DWORD>(left < static_cast<long long>(buffer.size()) ? left : buffer.size());
        const int got = ReadExact(*slot, buffer.data(), step);
        if (got < 0) return ReportSoftError(kErrorRead);
        if (got < static_cast<int>(step)) return;
        left -= step;
    }
}

// Keeps the low bits only: 300 is written as 44 and -1 as 255. WriteFileWord does the same with 16
// bits, so 70000 becomes 4464.
void WriteFileByte(int number, int value) { WriteValue<uint8_t>(number, static_cast<uint8_t>(value)); }
void WriteFileWord(int number, int value) { WriteValue<uint16_t>(number, static_cast<uint16_t>(value)); }
void WriteFileLong(int number, int value) { WriteValue<int32_t>(number, value); }
void WriteFileFloat(int number, float value) { WriteValue<float>(number, value); }

void WriteFileString(int number, const char* text) {
    FileSlot* slot = OpenSlot(number, false);
    if (!slot) return;
    // A null text counts as empty and writes just the line end.
    std::size_t length = text ? std::strlen(text) : 0;
    // The cut is at 2047 characters, yet ReadFileString returns at most 1023 of them.
    if (length > static_cast<std::size_t>(kMaxWrittenText)) length = kMaxWrittenText;
    if (length && !WriteExact(*slot, text, static_cast<DWORD>(length))) ReportSoftError(kErrorWrite);
    static const char kLineEnd[2] = {13, 10};
    if (!WriteExact(*slot, kLineEnd, 2)) ReportSoftError(kErrorWrite);
}

// Expects the layout of WriteMemoryBlockToFile: a signed 4-byte size, then that many bytes.
// Several such blocks can follow one another in one file.
void ReadMemoryBlockFromFile(int number, int block) {
    FileSlot* slot = OpenSlot(number, true);
    if (!slot) return;
    if (block < 1 || block > kHighestBlock) return ReportRuntimeError(kErrorBlockNumber);
    int32_t size = 0;
    const int got = ReadExact(*slot, &size, 4);
    if (got < 0) return ReportRuntimeError(kErrorRead);
    if (got < 4) {
        // Nothing left to say how large the block is: no block is made.
        ReleaseMemoryBlock(block);
        return ReportRuntimeError(kErrorRead);
    }
    // The size comes from the file: one past the bytes that follow it is refused before any
    // memory is taken (a few bytes must not make a block of gigabytes).
    DWORD sizeHigh = 0;
    const DWORD sizeLow = GetFileSize(slot->handle, &sizeHigh);
    LONG atHigh = 0;
    // Moving by 0 from the current position changes nothing and returns where the file stands,
    // here just after the size.
    const DWORD atLow = SetFilePointer(slot->handle, 0, &atHigh, FILE_CURRENT);
    const uint64_t total = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
    const uint64_t at = (static_cast<uint64_t>(static_cast<DWORD>(atHigh)) << 32) | atLow;
    // The order matters: at > total is ruled out before total - at is computed, which would
    // otherwise wrap to a huge number. In a 20-byte file whose size field starts at 0, at is 4, so
    // a size of 16 is accepted and 17 refused. A refusal leaves the old block in place, with the
    // size field already consumed.
    if (sizeLow == INVALID_FILE_SIZE || atLow == INVALID_SET_FILE_POINTER || at > total || size < 0 ||
        static_cast<uint64_t>(size) > total - at) {
        return ReportRuntimeError(kErrorRead);
    }
    unsigned char* bytes = RecreateMemoryBlock(block, size);
    if (!bytes) return ReportRuntimeError(kErrorNoMemory);
    if (ReadExact(*slot, bytes, static_cast<DWORD>(size)) < 0) ReportRuntimeError(kErrorRead);
}

// Takes the block first and the file number second, the reverse of ReadMemoryBlockFromFile. The
// block is sized to the whole file while reading starts at the current position, so call it before
// any other read on that number.
void MakeMemoryBlockFromFile(int block, int number) {
    FileSlot* slot = OpenSlot(number, true);
    if (!slot) return;
    if (block < 1 || block > kHighestBlock) return ReportRuntimeError(kErrorBlockNumber);
    DWORD high = 0;
    const DWORD size = GetFileSize(slot->handle, &high);
    // An empty file is refused, and so is one over 0x7FFFFFFF bytes, since block sizes are signed
    // ints.
    if (high != 0 || size == 0 || size == INVALID_FILE_SIZE || size > 0x7FFFFFFFu)
        return ReportRuntimeError(kErrorRead);
    unsigned char* bytes = RecreateMemoryBlock(block, static_cast<int>(size));
    if (!bytes) return ReportRuntimeError(kErrorNoMemory);
    if (ReadExact(*slot, bytes, size) < 0) ReportRuntimeError(kErrorRead);
}

namespace {
void WriteBlock(int number, int block, bool withSize) {
    FileSlot* slot = OpenSlot(number, true);
    if (!slot) return;
    if (block < 1 || block > kHighestBlock) return ReportRuntimeError(kErrorBlockNumber);
    unsigned char* bytes = QueryMemoryBlockPointer(block);
    if (!bytes) return ReportRuntimeError(kErrorBlockMissing);
    const int32_t size = QueryMemoryBlockSize(block);
    // Stops here when the size cannot be written, so the bytes never follow a missing size.
    if (withSize && !WriteExact(*slot, &size, 4)) return ReportRuntimeError(kErrorWrite);
    if (!WriteExact(*slot, bytes, static_cast<DWORD>(size))) ReportRuntimeError(kErrorWrite);
}
}  // namespace

// A 10-byte block takes 14 bytes here and can be read back by ReadMemoryBlockFromFile. Without the
// size it takes 10, the plain form that MakeMemoryBlockFromFile loads.
void WriteMemoryBlockToFile(int number, int block) { WriteBlock(number, block, true); }
void MakeFileFromMemoryBlock(int number, int block) { WriteBlock(number, block, false); }
