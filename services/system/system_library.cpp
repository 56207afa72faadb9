// The system library: user libraries by slot, memory figures, keys, the exit prompt and
// the checklist readers.
#include "services/system/system_library.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/win32/kernel.h"
#include "platform/win32/process.h"
#include "platform/win32/window.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/media_file.h"
#include "services/system/system_commands.h"
#include "services/system/system_diagnostics.h"
#include "services/system/system_errors.h"

namespace vantor::system {
namespace {

// A slot number is used directly as the index, so the array has 256 places and place 0 stays
// unused. A null handle marks a free slot. record is the pointer given to PassCoreData and is not
// owned here.
struct SystemState {
    HMODULE dlls[kHighestDllSlot + 1] = {};
    CoreRecord* record = nullptr;
};
SystemState state;

CoreRecord* Record() { return state.record ? state.record : GetCoreRecord(); }

bool SlotNumberOk(int slot) {
    if (slot >= 1 && slot <= kHighestDllSlot) return true;
    ReportRuntimeError(kErrorDllSlot);
    return false;
}

// The memory figure in MB, rounded up: bytes / 1024 / 1024 in floating point.
int Megabytes(unsigned long long bytes) {
    // 1048576 bytes give 1, and one byte more gives 2.
    return static_cast<int>(std::ceil(static_cast<double>(bytes) * (1.0 / 1024.0) * (1.0 / 1024.0)));
}

// Builds a function type with one int parameter per index and spreads the array over it: indices
// 0, 1 and 2 give function(a[0], a[1], a[2]). The library's function must match that signature, as
// nothing here can check it.
template <std::size_t... I>
int CallWith(FARPROC function, const int* a, std::index_sequence<I...>) {
    using Function = int (*)(decltype(static_cast<void>(I), 0)...);
    return reinterpret_cast<Function>(function)(a[I]...);
}

// The parameter count has to be fixed at compile time, hence one case for each count. The default
// stands for 10, so callers must keep n within 0 to 10 and supply n values.
int Call(FARPROC function, const int* a, int n) {
    switch (n) {
        case 0: return reinterpret_cast<int (*)()>(function)();
        case 1: return CallWith(function, a, std::make_index_sequence<1>{});
        case 2: return CallWith(function, a, std::make_index_sequence<2>{});
        case 3: return CallWith(function, a, std::make_index_sequence<3>{});
        case 4: return CallWith(function, a, std::make_index_sequence<4>{});
        case 5: return CallWith(function, a, std::make_index_sequence<5>{});
        case 6: return CallWith(function, a, std::make_index_sequence<6>{});
        case 7: return CallWith(function, a, std::make_index_sequence<7>{});
        case 8: return CallWith(function, a, std::make_index_sequence<8>{});
        case 9: return CallWith(function, a, std::make_index_sequence<9>{});
        default: return CallWith(function, a, std::make_index_sequence<10>{});
    }
}

// Common path of the CallUserDll forms. The slot number is tested before it indexes the handles,
// and a null or unknown function name ends in kErrorDllNoFunction. A refusal returns 0, the same
// as a function that returned 0.
int CallDll(int slot, const char* function, const int* arguments, int count) {
    if (!SlotNumberOk(slot)) return 0;
    if (!state.dlls[slot]) {
        ReportRuntimeError(kErrorDllSlotEmpty);
        return 0;
    }
    FARPROC entry = function ? GetProcAddress(state.dlls[slot], function) : nullptr;
    if (!entry) {
        ReportRuntimeError(kErrorDllNoFunction);
        return 0;
    }
    return Call(entry, arguments, count);
}

// The checklist entry a reader may read; null (with the error) in the fixed order.
ChecklistEntry* Entry(int index, bool strings) {
    // The order of the tests decides which error is reported. With capacity 10, count 3 and values
    // present, index 11 gives 9001 and index 5 gives 9002; without values, index 5 gives 9004, as
    // the kind is tested before the count.
    CoreRecord* r = Record();
    if (!r->checklistPresent) {
        ReportRuntimeError(kErrorNoChecklist);
        return nullptr;
    }
    if (index < 1 || index > r->checklistCapacity || !r->checklist) {
        ReportRuntimeError(kErrorChecklistNotThere);
        return nullptr;
    }
    if (strings ? !r->checklistHasStrings : !r->checklistHasValues) {
        ReportRuntimeError(strings ? kErrorChecklistNoStrings : kErrorChecklistNoValues);
        return nullptr;
    }
    if (index > r->checklistCount) {
        ReportRuntimeError(kErrorChecklistIndex);
        return nullptr;
    }
    return &r->checklist[index - 1];
}

// The copy comes from the record's string service when there is one, so it belongs to that
// allocator and not to new or malloc. A failed allocation returns null.
char* CopyOf(const char* text) {
    void (*service)(char**, int) = Record()->stringService ? Record()->stringService : AllocOrFreeString;
    char* out = nullptr;
    const std::size_t n = std::strlen(text);
    service(&out, static_cast<int>(n + 1));
    if (out) std::memcpy(out, text, n + 1);
    return out;
}

}  // namespace

// Clears the handles without freeing them, so it has to run before the first LoadUserDll.
void Constructor() {
    for (HMODULE& m : state.dlls) m = nullptr;
}
void Destructor() {
    for (HMODULE& m : state.dlls) {
        if (m) FreeLibrary(m);
        m = nullptr;
    }
}
void SetErrorHandler(int* word) { vantor::core::sharedErrorPointer = word; }
void PassCoreData(CoreRecord* record) { state.record = record; }
void RefreshD3D(int) {}

void Wire(vantor::core::LibrarySlotTable& t) {
    t.system.constructor = Constructor;
    t.system.destructor = Destructor;
    t.system.setErrorHandler = SetErrorHandler;
    t.system.passCoreData = PassCoreData;
}

}  // namespace vantor::system

using namespace vantor::system;

void LoadUserDll(const char* file, int slot) {
    if (!SlotNumberOk(slot)) return;
    // Overwriting the slot would lose the only handle to the loaded library, so UnloadUserDll has
    // to come first.
    if (state.dlls[slot]) return ReportRuntimeError(kErrorDllSlotInUse);
    if (!file || std::strlen(file) > static_cast<std::size_t>(kMaxDllName)) return ReportSoftFailure(kErrorDllLoad);
    {
        // media has to live until LoadLibraryA returns, because the name comes from it; the block
        // ends its life before a failure is reported.
        const vantor::core::MediaFile media(file, Record());
        state.dlls[slot] = LoadLibraryA(media.Name());
    }
    if (!state.dlls[slot]) ReportSoftFailure(kErrorDllLoad);
}

void UnloadUserDll(int slot) {
    if (!SlotNumberOk(slot)) return;
    if (!state.dlls[slot]) return ReportRuntimeError(kErrorDllSlotEmpty);
    FreeLibrary(state.dlls[slot]);
    state.dlls[slot] = nullptr;
}

int UserDllExists(int slot) { return SlotNumberOk(slot) && state.dlls[slot] ? 1 : 0; }

// An empty slot, a null name and a missing function give 0 without an error, so this can be asked
// ahead of CallUserDll; only a bad slot number is reported.
int UserDllHasFunction(int slot, const char* function) {
    if (!SlotNumberOk(slot) || !state.dlls[slot] || !function) return 0;
    return GetProcAddress(state.dlls[slot], function) ? 1 : 0;
}

int CallUserDll(int slot, const char* function) { return CallDll(slot, function, nullptr, 0); }
// This and the longer forms pack their arguments in order into an array, and the count passed
// along picks the case in Call.
int CallUserDll(int slot, const char* f, int a1) {
    const int a[] = {a1};
    return CallDll(slot, f, a, 1);
}
int CallUserDll(int slot, const char* f, int a1, int a2) {
    const int a[] = {a1, a2};
    return CallDll(slot, f, a, 2);
}
int CallUserDll(int slot, const char* f, int a1, int a2, int a3) {
    const int a[] = {a1, a2, a3};
    return CallDll(slot, f, a, 3);
}
int CallUserDll(int slot, const char* f, int a1, int a2, int a3, int a4) {
    const int a[] = {a1, a2, a3, a4};
    return CallDll(slot, f, a, 4);
}
int CallUserDll(int slot, const char* f, int a1, int a2, int a3, int a4, int a5) {
    const int a[] = {a1, a2, a3, a4, a5};
    return CallDll(slot, f, a, 5);
}
int CallUserDll(int slot, const char* f, int a1, int a2, int a3, int a4, int a5, int a6) {
    const int a[] = {a1, a2, a3, a4, a5, a6};
    return CallDll(slot, f, a, 6);
}
int CallUserDll(int slot, const char* f, int a1, int a2, int a3, int a4, int a5, int a6, int a7) {
    const int a[] = {a1, a2, a3, a4, a5, a6, a7};
    return CallDll(slot, f, a, 7);
}
int CallUserDll(int slot, const char* f, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8) {
    const int a[] = {a1, a2, a3, a4, a5, a6, a7, a8};
    return CallDll(slot, f, a, 8);
}
int CallUserDll(int slot, const char* f, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9) {
    const int a[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
    return CallDll(slot, f, a, 9);
}
int CallUserDll(int slot, const char* f, int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9,
                int a10) {
    const int a[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
    return CallDll(slot, f, a, 10);
}

int CallUserDllWithArray(int slot, const char* function, const int* arguments, int count) {
    int a[kMaxDllArguments] = {};
    // A null array is treated as no arguments whatever count says. A count of 12 is cut to 10,
    // which keeps the loop inside a.
    if (count < 1 || !arguments) count = 0;
    if (count > kMaxDllArguments) count = kMaxDllArguments;
    for (int i = 0; i < count; ++i) a[i] = arguments[i];
    return CallDll(slot, function, a, count);
}

// The full 64-bit figures: the 32-bit ones stop at 4 GB, which no machine of today reports.
int GetTotalMemoryMB() {
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx fails unless dwLength is set first; a failure is returned as 0 MB.
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? Megabytes(status.ullTotalPhys) : 0;
}

int GetFreeMemoryMB() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? Megabytes(status.ullAvailPhys) : 0;
}

int GetVideoMemoryMB() {
    // If Init fails, displayDevices stays empty and the result is 0. Only the first adapter
    // counts, and atoi takes the leading digits of its text: 256 MB gives 256.
    SystemDiagnostics diagnostics;
    diagnostics.Init(true);
    diagnostics.QueryAll();
    if (diagnostics.displayDevices.empty() || !diagnostics.displayDevices[0]) return 0;
    return std::atoi(diagnostics.displayDevices[0]->szDisplayMemoryLocalized);
}

void DisableEscapeKey() { Record()->escapeEnds = 0; }
void EnableEscapeKey() { Record()->escapeEnds = 1; }
// Tells Windows that a screen saver is running, the state in which Windows 95 and 98 hold back
// Ctrl+Alt+Del and Alt+Tab.
void DisableSystemKeys() { SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 1, nullptr, 0); }
void EnableSystemKeys() { SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0, nullptr, 0); }

void SetExitPrompt(const char* text, const char* caption) {
    CoreRecord* r = Record();
    void (*service)(char**, int) = r->stringService ? r->stringService : AllocOrFreeString;
    // Copies first and releases the old text afterwards, so a failed allocation keeps the old
    // prompt. A size of 0 asks the service to free. A null value leaves the field unchanged.
    auto keep = [&](char*& field, const char* value) {
        if (!value) return;
        char* copy = nullptr;
        const std::size_t n = std::strlen(value);
        service(&copy, static_cast<int>(n + 1));
        if (!copy) return;
        std::memcpy(copy, value, n + 1);
        if (field) service(&field, 0);
        field = copy;
    };
    keep(r->exitMessageText, text);
    keep(r->exitMessageCaption, caption);
}

int64_t GetCoreDataAddress() { return static_cast<int64_t>(reinterpret_cast<intptr_t>(Record())); }

void EmptyChecklist() {
    CoreRecord* r = Record();
    r->checklistPresent = 0;
    r->checklistHasValues = 0;
    r->checklistHasStrings = 0;
    r->checklistCount = 0;
    // Runs over the whole capacity, not just the count, and skips a null array. The string buffers
    // stay in place and only become empty.
    for (int i = 0; r->checklist && i < r->checklistCapacity; ++i) {
        ChecklistEntry& e = r->checklist[i];
        e.valueA = e.valueB = e.valueC = e.valueD = -1;
        if (e.string) e.string[0] = 0;
    }
}

int GetChecklistQuantity() { return Record()->checklistCount; }

// Indices start at 1. A refused index gives 0 after Entry has reported the error, and a stored 0
// looks the same. The other value and float readers follow this pattern.
int GetChecklistValueA(int index) {
    ChecklistEntry* e = Entry(index, false);
    return e ? e->valueA : 0;
}
int GetChecklistValueB(int index) {
    ChecklistEntry* e = Entry(index, false);
    return e ? e->valueB : 0;
}
int GetChecklistValueC(int index) {
    ChecklistEntry* e = Entry(index, false);
    return e ? e->valueC : 0;
}
int GetChecklistValueD(int index) {
    ChecklistEntry* e = Entry(index, false);
    return e ? e->valueD : 0;
}
float GetChecklistFloatA(int index) {
    ChecklistEntry* e = Entry(index, false);
    return e ? e->floatA : 0.0f;
}
float GetChecklistFloatB(int index) {
    ChecklistEntry* e = Entry(index, false);
    return e ? e->floatB : 0.0f;
}
float GetChecklistFloatC(int index) {
    ChecklistEntry* e = Entry(index, false);
    return e ? e->floatC : 0.0f;
}
float GetChecklistFloatD(int index) {
    ChecklistEntry* e = Entry(index, false);
    return e ? e->floatD : 0.0f;
}

char* GetChecklistString(int index) {
    ChecklistEntry* e = Entry(index, true);
    // An entry without text gives null with no error reported; otherwise the result is a separate
    // copy, which a later EmptyChecklist does not touch.
    if (!e || !e->string || !e->string[0]) return nullptr;
    return CopyOf(e->string);
}
