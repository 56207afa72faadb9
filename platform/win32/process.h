// Processes and memory status on POSIX: programs started with posix_spawn from a Windows
// command line (split by the Windows rules, never through a shell), their exit codes (259
// while running; a finished child is reaped when asked about), the shell's "open" (an
// executable runs itself, anything else goes to xdg-open where present), and the memory
// figures of /proc/meminfo.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/types.h"

#define STILL_ACTIVE 259
#define NORMAL_PRIORITY_CLASS 0x00000020
#define HIGH_PRIORITY_CLASS 0x00000080
#define PROCESS_QUERY_INFORMATION 0x0400
#define SYNCHRONIZE 0x00100000
#define STARTF_USESHOWWINDOW 0x00000001
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_FLAG_NO_UI 0x00000400
#define SE_ERR_FNF 2
#define SE_ERR_NOASSOC 31
#define SPI_SETSCREENSAVERRUNNING 97

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
};

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};

struct SHELLEXECUTEINFOA {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCSTR lpVerb;
    LPCSTR lpFile;
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
};

// The memory status record (32 bytes, as the engine reads it). The figures are the 32-bit
// fields; MEMORYSTATUSEX below has the full ones.
struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    DWORD dwTotalPhys;
    DWORD dwAvailPhys;
    DWORD dwTotalPageFile;
    DWORD dwAvailPageFile;
    DWORD dwTotalVirtual;
    DWORD dwAvailVirtual;
};
struct MEMORYSTATUSEX {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    ULONGLONG ullTotalPhys;
    ULONGLONG ullAvailPhys;
    ULONGLONG ullTotalPageFile;
    ULONGLONG ullAvailPageFile;
    ULONGLONG ullTotalVirtual;
    ULONGLONG ullAvailVirtual;
    ULONGLONG ullAvailExtendedVirtual;
};

BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPVOID processAttributes, LPVOID threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment, LPCSTR currentDirectory,
                    STARTUPINFOA* startup, PROCESS_INFORMATION* information);
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
HINSTANCE ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);
BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info);
void GlobalMemoryStatus(MEMORYSTATUS* status);
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);

namespace vantor::platform {

// A command line split as a Windows program's startup code splits it (quotes group,
// backslashes escape only before a quote).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
// Asks a process this program started to end (SIGTERM); false for any other process id,
// which this program has no business stopping.
bool RequestProcessClose(DWORD processId);

}  // namespace vantor::platform
