// Kernel files and folders on POSIX: files opened by handle with the Windows creation modes,
// reads and writes, folder searches, the current folder and drive, attributes, copies and
// moves. Names follow the Windows path rules of paths.h (either separator, a drive letter
// or leading separator is the root, existing entries found whatever their case).
//
// There is one drive, C:, whose root is the file system's root; "a:\" names no drive.
// Searches list "." and ".." first and then the folder's entries sorted by name, so the
// order is the same on every run; symbolic links are reported as files (with the reparse
// attribute) and never entered.
#pragma once

#include "platform/win32/types.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
// Opens a link itself: here a name that is a symbolic link does not open at all.
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5

#define ERROR_PATH_NOT_FOUND 3
#define ERROR_SHARING_VIOLATION 32
#define ERROR_HANDLE_EOF 38
#define ERROR_FILE_EXISTS 80
#define ERROR_DIR_NOT_EMPTY 145
#define ERROR_NO_MORE_FILES 18
#define ERROR_CANT_RESOLVE_FILENAME 1921

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPVOID security, DWORD creation, DWORD flags,
                   HANDLE templateFile);
// TRUE with *read 0 at the end of the file.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, DWORD* read, LPVOID overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, DWORD* written, LPVOID overlapped);
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);

BOOL DeleteFileA(LPCSTR name);
BOOL CopyFileA(LPCSTR source, LPCSTR destination, BOOL failIfExists);
BOOL MoveFileA(LPCSTR source, LPCSTR destination);
BOOL CreateDirectoryA(LPCSTR name, LPVOID security);
BOOL RemoveDirectoryA(LPCSTR name);
BOOL SetCurrentDirectoryA(LPCSTR name);
// Characters written without the terminator; the size needed (with it) when buffer is short.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* found);
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* found);
BOOL FindClose(HANDLE find);

DWORD GetFileAttributesA(LPCSTR name);
BOOL SetFileAttributesA(LPCSTR name, DWORD attributes);
UINT GetDriveTypeA(LPCSTR root);
// The Windows folder: a folder of ours under the user's configuration folder.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);

// The C library's drive calls: drive 3 (C:) is the only one.
int _getdrive();
int _chdrive(int drive);

namespace vantor::platform {

// Seconds since 1970 of a FILETIME (100 ns steps since 1601), and back.
long long FileTimeToUnixSeconds(const FILETIME& time);
FILETIME UnixSecondsToFileTime(long long seconds);

// Removes everything below a folder and then the folder, never through a link: the folder
// itself must not be one, and the walk holds each folder open and opens the next without
// following links, so an entry swapped for a link while it runs is removed as an entry,
// never entered. False, with nothing removed, when the folder is missing, is a link or is
// not a folder, or cannot be opened.
bool RemoveFolderTree(const char* windowsPath);

// Creates the file at relative (pieces split by either separator, no "." or ".." piece)
// below folder, or replaces the file there, for writing. The pieces are walked from the
// open folder without following links: each folder on the way is opened relative to the
// one before it (made when missing, at most maxFolders of them), and the file relative to
// the last; an existing file is replaced, never written through. So a link on the way, or
// one swapped in while the walk runs, is never passed: ERROR_CANT_RESOLVE_FILENAME when a
// piece is a link, INVALID_HANDLE_VALUE on any failure.
HANDLE CreateFileBelow(const char* folder, const char* relative, int maxFolders);

}  // namespace vantor::platform

#define CreateFile CreateFileA
#define DeleteFile DeleteFileA
#define CopyFile CopyFileA
#define MoveFile MoveFileA
#define CreateDirectory CreateDirectoryA
#define RemoveDirectory RemoveDirectoryA
#define SetCurrentDirectory SetCurrentDirectoryA
#define GetCurrentDirectory GetCurrentDirectoryA
#define FindFirstFile FindFirstFileA
#define FindNextFile FindNextFileA
#define GetFileAttributes GetFileAttributesA
#define SetFileAttributes SetFileAttributesA
#define GetDriveType GetDriveTypeA
#define GetWindowsDirectory GetWindowsDirectoryA
