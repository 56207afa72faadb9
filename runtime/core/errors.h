// Runtime errors: commands store an error number in the one shared error word and go on;
// allocation and device failures that carry a text also show a warning box.
#pragma once

// Stores code in the error word once a SetErrorHandler has run; otherwise does nothing.
void ReportRuntimeError(int code);
// Message box captioned "Runtime Error"; the error word is left as it is.
void ShowRuntimeWarning(const char* text);
int ShowInfoBox(int ignored, const char* text, const char* caption);
void ShowEarlyExitError();
// Entries that drop their codes (soft errors of the file and multiplayer libraries).
void ReportSoftError(int code);
void ReportSoftFailure(int code);

namespace vantor::core {
// The error number every library stores for a command it does not support.
constexpr int kErrorNotSupported = 116;
// No memory for a new string (or a string longer than 2^31 - 1 bytes was asked for).
constexpr int kErrorNoStringMemory = 101;

// Every library's SetErrorHandler stores into this one shared pointer.
extern int* sharedErrorPointer;
void SetErrorHandler(int* word);
// The word that lives as long as the program.
int* RuntimeErrorWordAddress();
}  // namespace vantor::core
