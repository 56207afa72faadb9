// Text on the clipboard, and integer and text values in the registry under
// HKEY_LOCAL_MACHINE. Failures are silent: writes do nothing, reads give 0, "" or null.
#include <cstring>

#include "platform/win32/clipboard.h"
#include "platform/win32/registry.h"
#include "runtime/input/input_commands.h"
#include "runtime/input/input_errors.h"
#include "runtime/input/input_library.h"

namespace {

using vantor::input::kRegistryNameLimit;
using vantor::input::kRegistryTextBuffer;

// Null counts as an empty name. The comparison is strict, so 254 characters pass and 255 do not.
bool NamesFit(const char* keyPath, const char* valueName) {
    return std::strlen(keyPath ? keyPath : "") < kRegistryNameLimit &&
           std::strlen(valueName ? valueName : "") < kRegistryNameLimit;
}

// Creates the key, or reopens an existing one for writing.
HKEY OpenForWriting(const char* keyPath) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    char keyClass[] = "Num";
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath ? keyPath : "", 0, keyClass, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS)
        return nullptr;
    // RegCreateKeyExA also opens a key that exists. That handle is closed first, so it does not
    // leak when key is overwritten by the one with write access only. The caller owns the handle
    // returned and must close it.
    if (disposition == REG_OPENED_EXISTING_KEY) {
        RegCloseKey(key);
        key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath ? keyPath : "", 0, KEY_WRITE, &key) != ERROR_SUCCESS)
            return nullptr;
    }
    return key;
}

// extra must be at least 1, since the terminator is copied along: "abc" with an extra of 1 asks
// for 4 bytes and fills them. Gives null when no string can be had.
char* CopyOut(const char* text, size_t extra) {
    size_t length = std::strlen(text);
    char* copy = vantor::input::NewString(static_cast<int>(length + extra));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

}  // namespace

int WriteClipboard(const char* text) {
    const auto& s = vantor::input::State();
    if (!OpenClipboard(s.window)) return 0;
    // Must precede SetClipboardData: it frees the old contents and makes the window that opened
    // the clipboard its owner.
    EmptyClipboard();
    const char* source = text ? text : "";
    size_t length = std::strlen(source);
    bool handedOver = false;
    HGLOBAL block = GlobalAlloc(GMEM_DDESHARE, length + 1);
    if (block) {
        if (char* data = static_cast<char*>(GlobalLock(block))) {
            std::memcpy(data, source, length + 1);
            GlobalUnlock(block);
            // Once this succeeds the system owns the block, and it may be neither freed nor
            // written here.
            handedOver = SetClipboardData(CF_TEXT, block) != nullptr;
        }
        // A block the clipboard did not take is still ours.
        if (!handedOver) GlobalFree(block);
    }
    // Reached on every path after a successful open, because an open clipboard shuts out other
    // programs.
    BOOL closed = CloseClipboard();
    return handedOver && closed ? 1 : 0;
}

// Null means no text, a clipboard that could not be opened, or no string to copy into.
char* ReadClipboard() {
    const auto& s = vantor::input::State();
    if (!IsClipboardFormatAvailable(CF_TEXT) || !OpenClipboard(s.window)) return nullptr;
    char* result = nullptr;
    if (HANDLE block = GetClipboardData(CF_TEXT)) {
        if (const char* data = static_cast<const char*>(GlobalLock(block))) {
            // Bounded by the block: clipboard data need not be terminated.
            size_t length = strnlen(data, GlobalSize(block));
            // Only the characters are copied; the terminator comes from NewString filling the
            // block with zeros. Three characters get 5 bytes, the last two of them zero.
            result = vantor::input::NewString(static_cast<int>(length + 2));
            if (result) std::memcpy(result, data, length);
            GlobalUnlock(block);
        }
    }
    CloseClipboard();
    return result;
}

// A null or empty value name addresses the key's default value.
void WriteRegistryDword(const char* keyPath, const char* valueName, int value) {
    if (!NamesFit(keyPath, valueName)) return;
    HKEY key = OpenForWriting(keyPath);
    if (!key) return;
    DWORD data = static_cast<DWORD>(value);
    RegSetValueExA(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data));
    RegCloseKey(key);
}

int ReadRegistryDword(const char* keyPath, const char* valueName) {
    if (!NamesFit(keyPath, valueName)) return 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath ? keyPath : "", 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD value = 0, type = REG_DWORD, size = sizeof(value);
    // The size passed in limits the read to four bytes, so a wider value fails the query and reads
    // as 0. A result of 0 therefore does not tell a missing value from a stored zero.
    if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
        value = 0;
    RegCloseKey(key);
    return static_cast<int>(value);
}

void WriteRegistryString(const char* keyPath, const char* valueName, const char* text) {
    if (!NamesFit(keyPath, valueName)) return;
    const char* source = text ? text : "";
    size_t length = std::strlen(source);
    // Checked before the key is opened, so a refused text does not leave a newly created key
    // behind. The longest text accepted is 255 characters plus its terminator.
    if (length >= kRegistryTextBuffer) return;
    char buffer[kRegistryTextBuffer] = {};
    std::memcpy(buffer, source, length + 1);
    HKEY key = OpenForWriting(keyPath);
    if (!key) return;
    // The size of a REG_SZ value includes the terminator, hence the added one.
    RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(buffer), static_cast<DWORD>(length + 1));
    RegCloseKey(key);
}

// Null comes back for names that are too long or when no string can be allocated. A missing key or
// value gives an empty string instead, because the buffer starts zeroed.
char* ReadRegistryString(const char* keyPath, const char* valueName) {
    if (!NamesFit(keyPath, valueName)) return nullptr;
    char buffer[kRegistryTextBuffer] = {};
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath ? keyPath : "", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD type = REG_SZ, size = kRegistryTextBuffer;
        // With no data pointer this query only reports the stored size. Values of 255 bytes or
        // more are not read and leave the result empty.
        if (RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size < 255) {
            // The first query replaced size with the stored length, so the full capacity is put
            // back before the real read.
            size = kRegistryTextBuffer;
            if (RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
                ERROR_SUCCESS) {
                // A stored text need not carry its terminator.
                buffer[size < kRegistryTextBuffer ? size : kRegistryTextBuffer - 1] = 0;
            } else {
                // A failed read may have touched the buffer, so it is made empty again.
                buffer[0] = 0;
            }
        }
        RegCloseKey(key);
    }
    return CopyOut(buffer, 1);
}
