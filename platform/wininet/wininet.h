// The Internet calls the FTP library makes, over an FTP client of our own (ftp_client.h):
// one session handle (InternetOpen), FTP connections on it, and listing and file handles on
// a connection. The machine always counts as online, so the dial-up calls succeed at once.
//
// A server name may carry ":port"; without it port 21 is used. Passive mode, binary
// transfers. InternetGetLastResponseInfoA gives the last reply the server sent on the
// connection used last (or the reason a connection could not be made).
#pragma once

#include "platform/win32/files.h"
#include "platform/win32/types.h"

using HINTERNET = void*;
using INTERNET_PORT = WORD;
using LPDWORD = DWORD*;

#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_SERVICE_FTP 1
#define INTERNET_DEFAULT_FTP_PORT 21
#define INTERNET_FLAG_PASSIVE 0x08000000
#define INTERNET_FLAG_RESYNCHRONIZE 0x00000800
#define INTERNET_FLAG_RELOAD 0x80000000
#define INTERNET_AUTODIAL_FORCE_ONLINE 1
#define INTERNET_AUTODIAL_FORCE_UNATTENDED 2
#define INTERNET_CONNECTION_LAN 0x02

#define FTP_TRANSFER_TYPE_ASCII 0x00000001
#define FTP_TRANSFER_TYPE_BINARY 0x00000002

#define ERROR_INTERNET_TIMEOUT 12002
#define ERROR_INTERNET_INTERNAL_ERROR 12004
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007
#define ERROR_INTERNET_CANNOT_CONNECT 12029
#define ERROR_INTERNET_CONNECTION_ABORTED 12030
#define ERROR_INTERNET_EXTENDED_ERROR 12003
#define ERROR_FTP_TRANSFER_IN_PROGRESS 12110

HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags);
HINTERNET InternetConnectA(HINTERNET internet, LPCSTR server, INTERNET_PORT port, LPCSTR user, LPCSTR password,
                           DWORD service, DWORD flags, DWORD_PTR context);
BOOL InternetCloseHandle(HINTERNET handle);
BOOL InternetGetConnectedState(LPDWORD flags, DWORD reserved);
DWORD InternetAttemptConnect(DWORD reserved);
BOOL InternetAutodial(DWORD flags, HWND parent);
BOOL InternetAutodialHangup(DWORD reserved);
BOOL InternetGetLastResponseInfoA(LPDWORD error, LPSTR buffer, LPDWORD length);

BOOL FtpSetCurrentDirectoryA(HINTERNET connection, LPCSTR folder);
BOOL FtpGetCurrentDirectoryA(HINTERNET connection, LPSTR folder, LPDWORD length);
HINTERNET FtpFindFirstFileA(HINTERNET connection, LPCSTR search, WIN32_FIND_DATAA* found, DWORD flags,
                            DWORD_PTR context);
BOOL InternetFindNextFileA(HINTERNET find, LPVOID found);
BOOL FtpPutFileA(HINTERNET connection, LPCSTR localFile, LPCSTR remoteFile, DWORD flags, DWORD_PTR context);
BOOL FtpDeleteFileA(HINTERNET connection, LPCSTR remoteFile);
BOOL FtpGetFileA(HINTERNET connection, LPCSTR remoteFile, LPCSTR localFile, BOOL failIfExists, DWORD attributes,
                 DWORD flags, DWORD_PTR context);
HINTERNET FtpOpenFileA(HINTERNET connection, LPCSTR remoteFile, DWORD access, DWORD flags, DWORD_PTR context);
// Reads up to size bytes of an open remote file: TRUE with 0 bytes at the end of the file.
// Waits at most the read wait (wininet_hooks.h) for data; when none came, FALSE with
// ERROR_INTERNET_TIMEOUT and the transfer stays open. A transfer held under the minimum rate
// (wininet_hooks.h) is ended: FALSE with ERROR_INTERNET_CONNECTION_ABORTED, the reason in
// InternetGetLastResponseInfoA.
BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD size, LPDWORD read);
