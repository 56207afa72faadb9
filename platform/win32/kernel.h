// Kernel objects the engine uses: closable handles, named file mappings over shm_open/mmap,
// modules over dlopen, and the last-error value.
#pragma once

#include "platform/win32/types.h"

#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_WRITE_FAULT 29
#define ERROR_INVALID_PARAMETER 87
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_ALREADY_EXISTS 183
#define ERROR_MORE_DATA 234
#define ERROR_NO_MORE_ITEMS 259

#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

using FARPROC = void (*)();

namespace vantor::platform {

// Every kernel object behind a HANDLE derives from this; CloseHandle deletes it.
class KernelObject {
public:
    virtual ~KernelObject() = default;
};

// Makes a handle of an object (registered so CloseHandle and handle checks know it).
HANDLE MakeHandle(KernelObject* object);
// The object behind a handle made by MakeHandle; null for anything else.
KernelObject* ObjectOfHandle(HANDLE handle);

}  // namespace vantor::platform

DWORD GetLastError();
void SetLastError(DWORD error);
BOOL CloseHandle(HANDLE handle);

// Only mappings backed by the paging file (file INVALID_HANDLE_VALUE) are offered.
HANDLE CreateFileMappingA(HANDLE file, LPVOID attributes, DWORD protect, DWORD sizeHigh, DWORD sizeLow, LPCSTR name);
HANDLE OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name);
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID address);

HMODULE GetModuleHandleA(LPCSTR name);  // null name: the executable
HMODULE LoadLibraryA(LPCSTR fileName);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

#define CreateFileMapping CreateFileMappingA
#define OpenFileMapping OpenFileMappingA
#define GetModuleHandle GetModuleHandleA
#define LoadLibrary LoadLibraryA
#define GetModuleFileName GetModuleFileNameA
