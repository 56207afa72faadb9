// The FTP library: one connection kept in module state, transfers whole or step by step.
// The password is held only while the login runs and is wiped afterwards; a download that
// fails or stalls deletes its partial file and leaves a failure for GetFtpFailure.
#include "services/ftp/ftp_library.h"

#include <strings.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/testing/clock.h"
#include "platform/win32/kernel.h"
#include "platform/win32/paths.h"
#include "platform/win32/time.h"
#include "platform/win32/window.h"
#include "platform/wininet/wininet.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/media_file.h"
#include "services/ftp/ftp_commands.h"
#include "services/ftp/ftp_errors.h"

namespace vantor::ftp {
namespace {

// Runs FTP sessions over WinINet, with every command working on the one FtpState below. A connect
// fills the handles, and the transfer, folder and listing commands then need state.connection. A
// download started with a size is only opened by FtpFetchFile; the caller moves it on with
// repeated FtpProceedDownload calls, each running one FtpStepDownload, until the progress turns to
// -1. Where an error may mean a lost connection, it is recorded first and the connection is then
// probed and, if dead, closed, which also aborts a running download. Strings leave through
// HandOut.
struct FtpState {
    HINTERNET internet = nullptr;
    HINTERNET connection = nullptr;
    // While this handle or download is open, WinINet takes no other FTP command on the same
    // session.
    HINTERNET listing = nullptr;
    HINTERNET download = nullptr;
    FILE* localFile = nullptr;
    // Bytes put into localFile. FtpStepDownload compares this with lastWritten to see whether the
    // transfer still moves.
    long long written = 0;
    int connected = 0;
    // 1 when FtpOpenConnection started a dial-up; only then does a disconnect with hangUp 1 hang
    // up.
    int dialled = 0;
    int windowFlag = 0;
    char server[kNameBuffer] = {};
    char user[kNameBuffer] = {};
    int failure = 0;
    char failureText[kFailureTextBuffer] = {};
    char entryName[kNameBuffer] = {};
    // 1 for a folder, 0 for a file, -1 for no entry: after the end of a listing, a newly recorded
    // failure or a reset.
    int entryType = 0;
    int entrySize = 0;
    char localName[kNameBuffer] = {};
    int progressive = 0;
    // What progress is measured against: the size found in the listing, or the caller's size when
    // no entry matched.
    long long expectedSize = 0;
    long long received = 0;
    int progress = 0;
    int lastProgress = 0;
    long long lastWritten = 0;
    DWORD lastChange = 0;
    char result[kPathBuffer] = {};
    CoreRecord* record = nullptr;
    int* errorWord = nullptr;
};

FtpState state;

// Forgets the handles without closing them, so it may run only after they have been closed, as
// FtpCloseConnection does. The dialled flag, server, user, last result and core record are kept.
void FtpResetState(bool keepFailure) {
    state.connection = state.listing = state.download = nullptr;
    state.localFile = nullptr;
    state.written = 0;
    state.connected = 0;
    state.windowFlag = 0;
    if (!keepFailure) {
        state.failure = 0;
        state.failureText[0] = 0;
    }
    state.entryName[0] = 0;
    state.entryType = -1;
    state.entrySize = 0;
    state.localName[0] = 0;
    state.progressive = 0;
    state.expectedSize = 0;
    state.received = 0;
    state.progress = -1;
    state.lastProgress = -1;
    state.lastWritten = 0;
    state.lastChange = timeGetTime();
}

// Null does not fit, and the terminator needs its place: in a buffer of 256, 255 characters pass
// and 256 are refused.
bool Fits(const char* text, std::size_t buffer) { return text && std::strlen(text) < buffer; }

// Cuts the text to size - 1 characters and terminates it in every case; null gives an empty
// string.
void CopyInto(char* buffer, std::size_t size, const char* text) {
    const std::size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) std::memmove(buffer, text, n);
    buffer[n] = 0;
}

// Keeps the first failure's text until GetFtpFailure clears the flag; local failures carry
// a text of ours instead of the server's reply.
void FtpRecordFailure(const char* localText = nullptr) {
    if (state.failure) return;
    if (localText) {
        CopyInto(state.failureText, sizeof state.failureText, localText);
    } else {
        DWORD error = 0;
        DWORD length = sizeof state.failureText;
        // length goes in as the size of the buffer. The call fails when the reply is too long for
        // it, and the text is then emptied so that no older text is taken for this failure.
        if (!InternetGetLastResponseInfoA(&error, state.failureText, &length)) state.failureText[0] = 0;
    }
    state.failure = 1;
    state.entryType = -1;
}

// The reason the transport gives for its last failure, else fallback.
std::string TransportReason(const char* fallback) {
    char text[kFailureTextBuffer] = {};
    DWORD error = 0;
    DWORD length = sizeof text;
    if (!InternetGetLastResponseInfoA(&error, text, &length) || !text[0]) return fallback;
    return text;
}

void CloseListing() {
    if (state.listing) InternetCloseHandle(state.listing);
    state.listing = nullptr;
}

// The name is emptied after the removal, so a later abort cannot remove a file of that name again.
void DeletePartialFile() {
    if (state.localName[0]) std::remove(vantor::platform::ResolvePath(state.localName).c_str());
    state.localName[0] = 0;
}

// Gives up a running download; without one it changes nothing. Only a file that is still open
// counts as partial: FtpStepDownload nulls localFile on completion, so a later abort or disconnect
// leaves the finished file alone although localName still names it.
void FtpAbortDownload() {
    if (state.localFile) {
        // Closed before the removal, because Windows normally refuses to delete a file that is
        // still open.
        std::fclose(state.localFile);
        state.localFile = nullptr;
        state.written = 0;
        DeletePartialFile();
    }
    if (state.download) {
        InternetCloseHandle(state.download);
        state.download = nullptr;
        state.progress = -1;
    }
}

// Declared here because FtpCheckConnection needs it. A default argument may be given only once, so
// the definition further down leaves it out.
void FtpCloseConnection(int hangUp, bool keepFailure = false);

// A dead connection is closed; the failure that revealed it stays readable.
void FtpCheckConnection() {
    if (!state.connection) return;
    // Changing to the current folder alters nothing but makes the server answer. Callers with a
    // failure to report record it first, because this command can replace the last response that
    // FtpRecordFailure reads.
    if (!FtpSetCurrentDirectoryA(state.connection, ".")) FtpCloseConnection(0, true);
}

bool FullScreenWithFlag() { return state.record && state.record->windowType == 3 && state.windowFlag == 1; }

int FtpOpenConnection(const char* server, const char* user, const char* password, int windowFlag) {
    if (!Fits(server, kNameBuffer) || !Fits(user, kNameBuffer) || !Fits(password, kNameBuffer)) {
        FtpRecordFailure("connect refused: server, user or password longer than 255 characters");
        return 0;
    }
    // An open connection is kept and the new request refused, with no failure recorded; the caller
    // has to disconnect first.
    if (state.connection) return 0;
    CopyInto(state.server, sizeof state.server, server);
    CopyInto(state.user, sizeof state.user, user);
    // The password lives only in this frame, for the login, and is wiped after it.
    char secret[kNameBuffer];
    CopyInto(secret, sizeof secret, password);
    // Set before the dialling below, because FullScreenWithFlag reads it.
    state.windowFlag = windowFlag;
    state.connected = 0;
    state.dialled = 0;
    int answer = 0;
    DWORD online = 0;
    if (!state.internet && !InternetGetConnectedState(&online, 0)) {
        if (FullScreenWithFlag() && state.record->window) {
            ShowWindow(state.record->window, SW_MINIMIZE);
            // ShowCursor counts its calls instead of setting a state, so this one is balanced by
            // the ShowCursor(FALSE) at the end, which depends on dialled.
            ShowCursor(TRUE);
        }
        InternetAutodial(INTERNET_AUTODIAL_FORCE_UNATTENDED, nullptr);
        state.dialled = 1;
    }
    if (InternetAttemptConnect(0) != ERROR_SUCCESS) {
        FtpRecordFailure();
    } else {
        if (!state.internet) {
            state.internet = InternetOpenA("InternetConnection", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
            if (!state.internet) FtpRecordFailure();
        }
        if (state.internet) {
            state.connection = InternetConnectA(state.internet, server, INTERNET_DEFAULT_FTP_PORT, user, secret,
                                                INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
            if (state.connection) {
                state.connected = 1;
                answer = 1;
            } else {
                // The reply is saved before the handle goes. Dropping internet as well makes the
                // next attempt start from the beginning, including the online test, which is
                // skipped while the handle exists.
                FtpRecordFailure();
                InternetCloseHandle(state.internet);
                state.internet = nullptr;
                state.connected = 0;
            }
        }
    }
    // Written through a volatile pointer, because a compiler may drop plain writes to an array
    // about to leave scope. No return stands between the copy of the password and this loop, and
    // none may be added there.
    volatile char* wipe = secret;
    for (std::size_t i = 0; i < sizeof secret; ++i) wipe[i] = 0;
    if (FullScreenWithFlag() && state.record->window) {
        ShowWindow(state.record->window, SW_SHOWMAXIMIZED);
        if (state.dialled) ShowCursor(FALSE);
    }
    return answer;
}

// Closes from the inside out: download, listing, connection, then the root handle, since closing a
// WinINet parent also ends its children. With nothing open it still resets the state.
void FtpCloseConnection(int hangUp, bool keepFailure) {
    FtpAbortDownload();
    CloseListing();
    if (state.connection) InternetCloseHandle(state.connection);
    if (state.internet) InternetCloseHandle(state.internet);
    state.internet = nullptr;
    // dialled outlives a disconnect without hangUp, so a second disconnect with 1 can still hang
    // up; a new connect sets it back to 0.
    if (hangUp == 1 && state.dialled) {
        if (FullScreenWithFlag() && state.record->window) ShowWindow(state.record->window, SW_MINIMIZE);
        InternetAutodialHangup(0);
        state.dialled = 0;
        vantor::platform::ClockSleep(kHangUpPauseMs);
        if (FullScreenWithFlag() && state.record->window) ShowWindow(state.record->window, SW_SHOWMAXIMIZED);
    }
    // Comes last because it zeroes windowFlag, on which the window calls above depend.
    FtpResetState(keepFailure);
}

int FtpChangeDirectory(const char* folder) {
    if (!Fits(folder, kNameBuffer)) {
        FtpRecordFailure("folder refused: name longer than 255 characters");
        return 0;
    }
    if (state.connection && FtpSetCurrentDirectoryA(state.connection, folder)) return 1;
    FtpRecordFailure();
    FtpCheckConnection();
    return 0;
}

void FtpStoreListEntry(const WIN32_FIND_DATAA& found) {
    if (found.dwFileAttributes == 0xFFFFFFFFu) {
        state.entryType = -1;
    } else {
        state.entryType = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    }
    CopyInto(state.entryName, sizeof state.entryName, found.cFileName);
    // A size with a non-zero high half is given as 0: 5,000,000,000 bytes has 1 in the high half.
    state.entrySize = found.nFileSizeHigh == 0 ? static_cast<int>(found.nFileSizeLow) : 0;
}

// Restarts the listing of the current folder. The old listing is closed first because a session
// holds one at a time, and the resynchronize flag keeps WinINet from answering out of its cache.
int FtpListFirst() {
    CloseListing();
    WIN32_FIND_DATAA found;
    state.listing = state.connection
                        ? FtpFindFirstFileA(state.connection, nullptr, &found, INTERNET_FLAG_RESYNCHRONIZE, 0)
                        : nullptr;
    if (state.listing) {
        FtpStoreListEntry(found);
        return 1;
    }
    FtpRecordFailure();
    FtpCheckConnection();
    return 0;
}

// The end of the listing and an error look alike to the caller: both give 0 and entry type -1,
// with no failure recorded. The listing is closed before the probe because the session takes no
// command while it is open.
int FtpListNext() {
    if (!state.listing) return 0;
    WIN32_FIND_DATAA found;
    if (InternetFindNextFileA(state.listing, &found)) {
        FtpStoreListEntry(found);
        return 1;
    }
    CloseListing();
    state.entryType = -1;
    FtpCheckConnection();
    return 0;
}

// One step of a download: for the default 3072 bytes, up to three reads of 1024. A lost transfer,
// a failed write or a stall aborts and deletes the file; a step that gets no bytes and no time-out
// is the normal end.
void FtpStepDownload(int n) {
    if (!state.download) return;
    if (n <= 0) n = kDefaultStep;
    std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(n)]);
    const int reads = n / kReadBlock;
    int chunk = 0;
    bool timedOut = false;
    for (int i = 0; i < reads; ++i) {
        DWORD got = 0;
        if (!InternetReadFile(state.download, buffer.get() + chunk, kReadBlock, &got)) {
            if (GetLastError() == ERROR_INTERNET_TIMEOUT) {
                // No bytes yet: the transfer is alive; the stall rule below decides.
                timedOut = true;
                break;
            }
            // A lost (or stalled) transfer cannot complete: keep no partial file that looks
            // whole, and keep the transport's reason.
            FtpRecordFailure(("download failed: " + TransportReason("the transfer was cut off")).c_str());
            FtpAbortDownload();
            FtpCheckConnection();
            return;
        }
        chunk += static_cast<int>(got);
        // A short block ends the step but not the download; the end shows only when a whole step
        // brings nothing.
        if (got < static_cast<DWORD>(kReadBlock)) break;
    }
    if (chunk > 0) {
        if (state.localFile) {
            if (std::fwrite(buffer.get(), 1, static_cast<std::size_t>(chunk), state.localFile) !=
                static_cast<std::size_t>(chunk)) {
                FtpRecordFailure("download failed: the local file could not be written");
                FtpAbortDownload();
                return;
            }
            state.written += chunk;
        }
        state.received += chunk;
        // With 4096 bytes expected, a first step of 3072 gives 100.0 / 4096 * 3072 = 75. Without a
        // positive expected size the value stays at 1, which only says that data is arriving.
        state.progress = state.expectedSize > 0 ? static_cast<int>(100.0 / static_cast<double>(state.expectedSize) *
                                                                   static_cast<double>(state.received))
                                                : 1;
    } else if (!timedOut) {
        // End of the file. The local file is closed by hand here, since FtpAbortDownload would
        // delete it.
        InternetCloseHandle(state.download);
        state.download = nullptr;
        state.progress = -1;
        if (state.localFile) std::fclose(state.localFile);
        state.localFile = nullptr;
        state.written = 0;
        return;
    }
    const DWORD now = timeGetTime();
    // The unsigned difference stays right when timeGetTime wraps: from 4294967000 to 500 it gives
    // 796 ms. A step that timed out without bytes ends here, and is abandoned only after more than
    // 10000 ms without a written byte.
    if (state.written == state.lastWritten && static_cast<DWORD>(now - state.lastChange) > kStallMs) {
        FtpRecordFailure("download failed: the server sent nothing for 10 seconds");
        FtpAbortDownload();
        FtpCheckConnection();
    } else if (state.written != state.lastWritten) {
        state.lastWritten = state.written;
        state.lastProgress = state.progress;
        state.lastChange = now;
    }
}

// Size 0 fetches the whole file in one blocking call. Any other size opens both ends, and with
// progressive 1 returns at once, so 1 then means started, not finished.
int FtpFetchFile(const char* remote, const char* local, int size, int progressive) {
    if (!Fits(remote, kNameBuffer) || !Fits(local, kNameBuffer)) {
        FtpRecordFailure("download refused: name longer than 255 characters");
        return 0;
    }
    if (!state.connection) {
        FtpRecordFailure("download failed: not connected");
        return 0;
    }
    if (size == 0) {
        if (FtpGetFileA(state.connection, remote, local, FALSE, 0x80000000u, FTP_TRANSFER_TYPE_BINARY, 0)) return 1;
        FtpRecordFailure();
        return 0;
    }
    // A download already running is given up before another starts.
    FtpAbortDownload();
    // The caller's size is only a fallback. The current folder is searched for the name, ignoring
    // case, and the size of a matching entry replaces it.
    long long expected = size;
    if (FtpListFirst()) {
        do {
            if (strcasecmp(state.entryName, remote) == 0) {
                expected = state.entrySize;
                break;
            }
        } while (FtpListNext());
    }
    // Still open only when the loop stopped at a match. It must be closed before the file is
    // opened on the same session; a listing the caller was walking through is lost as well.
    if (state.listing) {
        CloseListing();
        state.entryType = -1;
        FtpCheckConnection();
    }
    // The probes above may have closed the connection.
    if (!state.connection) return 0;
    state.download = FtpOpenFileA(state.connection, remote, GENERIC_READ,
                                  FTP_TRANSFER_TYPE_BINARY | INTERNET_FLAG_RESYNCHRONIZE, 0);
    if (!state.download) {
        FtpRecordFailure();
        FtpCheckConnection();
        return 0;
    }
    state.localFile = vantor::platform::OpenFile(local, "wb");
    CopyInto(state.localName, sizeof state.localName, local);
    state.written = 0;
    if (!state.localFile) {
        FtpRecordFailure("download failed: the local file could not be created");
        // No local file was opened, so there is none to remove; the abort below only closes the
        // remote side.
        state.localName[0] = 0;
        FtpAbortDownload();
        return 0;
    }
    // Restarts the stall clock, which otherwise would still count from an earlier transfer or
    // reset.
    state.lastChange = timeGetTime();
    state.lastWritten = 0;
    state.expectedSize = expected;
    state.received = 0;
    if (progressive == 1) {
        state.progressive = 1;
        state.progress = 0;
        state.lastProgress = 0;
        return 1;
    }
    state.progressive = 0;
    state.progress = state.lastProgress = 1;
    FtpStepDownload(size);
    FtpStepDownload(0);
    return 1;
}

// Puts the file under its own name; a failure is recorded and reported (8303).
bool FtpSendFile(const char* path) {
    const bool sent = state.connection && FtpPutFileA(state.connection, path, path, 0, 0);
    if (!sent) {
        // Null makes FtpRecordFailure take the server's reply; without a connection there is none,
        // so a local text is given.
        FtpRecordFailure(state.connection ? nullptr : "upload failed: not connected");
        ReportSoftFailure(kErrorUpload);
    }
    return sent;
}

int FtpUploadFile(const char* localPath) {
    if (!Fits(localPath, kPathBuffer)) {
        FtpRecordFailure("upload refused: path longer than 259 characters");
        ReportSoftFailure(kErrorUpload);
        return 0;
    }
    // Kept in a local so that the object outlives the use of the name it hands out.
    const vantor::core::MediaFile file(localPath, state.record);
    const bool sent = FtpSendFile(file.Name());
    return sent ? 1 : 0;
}

// Deletes a remote file; no failure text is recorded.
int FtpRemoveFile(const char* name) { return state.connection && FtpDeleteFileA(state.connection, name) ? 1 : 0; }

// Copies a text into the shared result and hands out a fresh copy of it.
char* HandOut(char* previous, const char* text) {
    // GetFtpLastString passes the shared result itself, which needs no copy. The result holds 259
    // characters, more than the failure text or entry name can have, so neither is cut.
    if (text != state.result) CopyInto(state.result, sizeof state.result, text);
    void (*service)(char**, int) = state.record && state.record->stringService ? state.record->stringService
                                                                               : AllocOrFreeString;
    // The string service frees when called with size 0 and allocates otherwise. The text is
    // already in state.result by now, so freeing previous cannot affect it.
    if (previous) service(&previous, 0);
    char* out = nullptr;
    const std::size_t length = std::strlen(state.result);
    service(&out, static_cast<int>(length + 1));
    if (out) std::memcpy(out, state.result, length + 1);
    return out;
}

}  // namespace

void Constructor(HMODULE) {}
void Destructor() {}
// The pointer in vantor::core is shared: the memory block library sets the same one, and the last
// call wins.
void SetErrorHandler(int* word) {
    state.errorWord = word;
    vantor::core::sharedErrorPointer = word;
}
// Only the pointer is kept, so the record must stay alive while the library is used.
void PassCoreData(CoreRecord* record) { state.record = record; }

void Wire(vantor::core::LibrarySlotTable& t) {
    t.ftp.constructor = Constructor;
    t.ftp.destructor = Destructor;
    t.ftp.setErrorHandler = SetErrorHandler;
    t.ftp.passCoreData = PassCoreData;
}

// The text stays readable after GetFtpFailure has cleared the flag, until a new failure or a
// normal disconnect.
char* GetFtpFailureText(char* previous) { return HandOut(previous, state.failureText); }
char* GetFtpLastString(char* previous) { return HandOut(previous, state.result); }
char* GetFtpFileName(char* previous) { return HandOut(previous, state.entryName); }

}  // namespace vantor::ftp

using namespace vantor::ftp;

int FtpConnect(const char* server, const char* user, const char* password) {
    return FtpConnectEx(server, user, password, 0);
}
int FtpConnectEx(const char* server, const char* user, const char* password, int windowFlag) {
    int answer = FtpOpenConnection(server, user, password, windowFlag);
    if (!answer) ReportSoftFailure(kErrorConnect);
    return answer;
}
// Returns 1 even when nothing was connected, and clears a pending failure, so read that first.
int FtpDisconnect() {
    FtpCloseConnection(0);
    return 1;
}
int FtpDisconnectEx(int hangUp) {
    FtpCloseConnection(hangUp);
    return 1;
}
int FtpSetDir(const char* folder) {
    int answer = FtpChangeDirectory(folder);
    if (!answer) ReportSoftFailure(kErrorFolder);
    return answer;
}
// FtpUploadFile reports its own soft failures, so unlike its neighbours this command must not
// report again.
int FtpUpload(const char* localPath) { return FtpUploadFile(localPath); }
int FtpDownload(const char* remoteName, const char* localPath) {
    int answer = FtpFetchFile(remoteName, localPath, 0, 0);
    if (!answer) ReportSoftFailure(kErrorDownload);
    return answer;
}
// With size 0 this blocks until the whole file is there, and no steps are needed.
int FtpDownloadProgressive(const char* remoteName, const char* localPath, int size) {
    int answer = FtpFetchFile(remoteName, localPath, size, 1);
    if (!answer) ReportSoftFailure(kErrorDownload);
    return answer;
}
int FtpDelete(const char* remoteName) {
    int answer = 0;
    if (Fits(remoteName, kNameBuffer)) {
        answer = FtpRemoveFile(remoteName);
    } else {
        FtpRecordFailure("delete refused: name longer than 255 characters");
    }
    if (!answer) ReportSoftFailure(kErrorDelete);
    return answer;
}
int FtpFindFirst() { return FtpListFirst(); }
int FtpFindNext() { return FtpListNext(); }
// Deletes the partial file but records no failure, because the caller asked for it.
void FtpTerminateDownload() { FtpAbortDownload(); }
void FtpProceedDownload() { FtpStepDownload(0); }
char* GetFtpFailureText() { return vantor::ftp::GetFtpFailureText(nullptr); }
char* GetFtpLastString() { return vantor::ftp::GetFtpLastString(nullptr); }
char* GetFtpFileName() { return vantor::ftp::GetFtpFileName(nullptr); }
int GetFtpFileType() { return state.entryType; }
int GetFtpFileSize() { return state.entrySize; }
// -1 follows completion and abort alike; GetFtpFailure tells a failed download from a finished
// one.
int GetFtpProgress() { return state.progress; }
// Tells what the library last knew; the server is not asked.
int GetFtpStatus() { return state.connected; }
// Reading clears the flag, and only then can FtpRecordFailure store the next failure.
int GetFtpFailure() {
    int answer = state.failure;
    state.failure = 0;
    return answer;
}
