// Programs started by the shell or as processes, and named file maps of 1024 bytes shared
// with other programs: value at 0, text length at 4, text (at most 1000 characters and its
// zero) at 8.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "platform/win32/kernel.h"
#include "platform/win32/process.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "services/file/file_commands.h"
#include "services/file/file_errors.h"
#include "services/file/file_internal.h"

using namespace vantor::file;

namespace {

// Starts other programs and exchanges a number and a text with them through named shared memory.
// Shell launches share one process handle in FileState, which is closed before each new launch;
// closing it does not end the program. StartExecutable keeps no handle and returns a process id
// instead, which StopExecutable and IsExecutableRunning take. The map commands each get a view
// from OpenMap, copy to or from fixed offsets and unmap it again, while the mapping behind it
// stays open.
void CloseShellProcess() {
    FileState& s = State();
    if (s.shellProcess) CloseHandle(s.shellProcess);
    s.shellProcess = nullptr;
}

// A view of the map name (created when it is new); null when it can be neither opened nor
// made. The mapping handle stays open for the run, so the map keeps its contents.
// One handle per name is kept, however often the name is used, so handles never pile up.
unsigned char* OpenMap(const char* name, DWORD access) {
    if (!name || !*name) return nullptr;
    static auto* kept = new std::map<std::string, HANDLE>;  // for the whole run, by design
    // Adds a null entry when the name is new. The erase below removes it if no mapping can be had,
    // so a later call tries again.
    HANDLE& mapping = (*kept)[name];
    if (!mapping) mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, TRUE, name);
    // INVALID_HANDLE_VALUE asks for memory backed by the paging file, not by a file on disk; a new
    // map starts as zeros.
    if (!mapping) mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kFileMapBytes, name);
    if (!mapping) {
        kept->erase(name);
        return nullptr;
    }
    return static_cast<unsigned char*>(MapViewOfFile(mapping, access, 0, 0, kFileMapBytes));
}

}  // namespace

void ExecuteFile(const char* file, const char* parameters, const char* folder) {
    CloseShellProcess();
    HINSTANCE result = ShellExecuteA(nullptr, "open", file, parameters, folder, 10);
    // ShellExecuteA signals success with a value above 32; anything lower is an error code and not
    // a handle.
    if (reinterpret_cast<intptr_t>(result) <= 32) ReportSoftError(kErrorExecute);
}

void ExecuteFileAndWait(const char* file, const char* parameters, const char* folder, int wait) {
    CloseShellProcess();
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    // The first flag makes the call hand back a process handle, which the wait needs. The second
    // keeps Windows from showing its own error box, leaving the soft error as the report.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "open";
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = folder;
    info.nShow = 10;
    if (!ShellExecuteExA(&info)) {
        ReportSoftError(kErrorExecute);
        return;
    }
    FileState& s = State();
    // May be null even after success, for instance when a running program takes over the document;
    // the wait loop then does not run at all.
    s.shellProcess = info.hProcess;
    if (wait != 1) return;
    while (s.shellProcess) {
        DWORD code = 0;
        if (GetExitCodeProcess(s.shellProcess, &code) && code != STILL_ACTIVE) {
            CloseShellProcess();
            break;
        }
        CoreRecord* record = s.record ? s.record : GetCoreRecord();
        // Messages are pumped between checks so the waiting program stays responsive. A return of
        // 1 ends the wait, but the started program keeps running.
        if (record->messagePump && record->messagePump() == 1) {
            CloseShellProcess();
            return;
        }
    }
}

int StartExecutable(const char* program, const char* arguments, const char* folder) {
    return StartExecutable(program, arguments, folder, 0);
}

int StartExecutable(const char* program, const char* arguments, const char* folder, int priority) {
    // The joining space is there even without arguments and counts towards the 511 characters.
    const std::string line = std::string(program ? program : "") + " " + (arguments ? arguments : "");
    std::string directory;
    if (folder && *folder) {
        // A drive letter or a leading slash marks a full path. Otherwise the folder is placed
        // under the current one: "data" in C:\app becomes C:\app\data.
        directory = folder[1] == ':' || folder[0] == '/' || folder[0] == '\\' ? std::string(folder)
                                                                              : CurrentFolder() + "\\" + folder;
    }
    // Longer lines and folders than Windows takes are refused rather than cut.
    if (!program || !*program || line.size() > static_cast<std::size_t>(kMaxCommandLine) ||
        directory.size() > static_cast<std::size_t>(kMaxName)) {
        ReportSoftError(kErrorExecute);
        return 0;
    }
    // CreateProcessA takes a non-const command line, so it gets a writable copy.
    std::string commandLine = line;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = 10;
    PROCESS_INFORMATION information{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                        priority == 1 ? HIGH_PRIORITY_CLASS : NORMAL_PRIORITY_CLASS, nullptr,
                        directory.empty() ? nullptr : directory.c_str(), &startup, &information)) {
        ReportSoftError(kErrorExecute);
        return 0;
    }
    // Closing both handles leaves the program running; the id is what callers use from here on.
    if (information.hProcess) CloseHandle(information.hProcess);
    if (information.hThread) CloseHandle(information.hThread);
    return static_cast<int>(information.dwProcessId);
}

void StopExecutable(int processId) {
    // 0 is what StartExecutable returns on failure, so it is ignored.
    if (processId != 0) vantor::platform::RequestProcessClose(static_cast<DWORD>(processId));
}

int IsExecutableRunning(int processId) {
    if (processId == 0) return 0;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(processId));
    // A process that cannot be opened is counted as not running.
    if (!process) return 0;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running ? 1 : 0;
}

void WriteFileMapValue(const char* name, int value) {
    unsigned char* view = OpenMap(name, FILE_MAP_WRITE);
    if (!view) return;
    std::memcpy(view, &value, 4);
    UnmapViewOfFile(view);
}

void WriteFileMapString(const char* name, const char* text) {
    if (!text) return;
    const std::size_t length = std::strlen(text);
    // A text over 1000 characters is not written at all, so the map keeps its earlier one. The
    // longest ends at 8 + 1000 + 1 = 1009 bytes, inside the 1024.
    if (length > static_cast<std::size_t>(kMaxFileMapText)) return;
    unsigned char* view = OpenMap(name, FILE_MAP_WRITE);
    if (!view) return;
    const uint32_t stored = static_cast<uint32_t>(length);
    std::memcpy(view + 4, &stored, 4);
    std::memcpy(view + kFileMapTextOffset, text, length + 1);
    UnmapViewOfFile(view);
}

int ReadFileMapValue(const char* name) {
    // Write access also allows reading. A name not yet in use gets a new map from this call and
    // reads as 0.
    unsigned char* view = OpenMap(name, FILE_MAP_WRITE);
    if (!view) return 0;
    int value = 0;
    std::memcpy(&value, view, 4);
    UnmapViewOfFile(view);
    return value;
}

char* ReadFileMapString(const char* name) {
    std::string text;
    if (unsigned char* view = OpenMap(name, FILE_MAP_READ)) {
        // Another program may leave no zero: read at most the 1000 characters a text may have.
        const char* start = reinterpret_cast<const char*>(view + kFileMapTextOffset);
        // Goes by the closing zero and not by the length stored at 4.
        text.assign(start, strnlen(start, kMaxFileMapText));
        UnmapViewOfFile(view);
    }
    return HandOut(text);
}

char* ReadFileMapString(char* previous, const char* name) {
    if (previous) {
        FileState& s = State();
        void (*service)(char**, int) = s.record && s.record->stringService ? s.record->stringService
                                                                           : AllocOrFreeString;
        // Goes to the service that HandOut would pick, so previous must be a text obtained from
        // it. It happens before name is used, so name must not point into previous.
        service(&previous, 0);
    }
    return ReadFileMapString(name);
}
