/*
 * Passes runtime error codes to a registered word and shows messages in system boxes.
 * SetErrorHandler must run first, as codes reported without a word are dropped. Soft errors go
 * only to an optional observer.
 */
#include "runtime/core/errors.h"

#include "runtime/core/errors_hooks.h"

#include "platform/win32/window.h"
#include "runtime/core/core_record.h"

namespace {
// Lives as long as the program; never cleared.
int runtimeErrorWord = 0;
}  // namespace

namespace vantor::core {

int* sharedErrorPointer = nullptr;

void SetErrorHandler(int* word) {
    // ReportRuntimeError writes through this pointer while the record carries the same address for
    // its readers, so both must change together.
    sharedErrorPointer = word;
    GetCoreRecord()->errorWord = word;
}

// Only hands out the address; codes reach this word once it is passed to SetErrorHandler.
int* RuntimeErrorWordAddress() { return &runtimeErrorWord; }

}  // namespace vantor::core

void ReportRuntimeError(int code) {
    // Each report overwrites the one before, so the word holds the latest code.
    if (vantor::core::sharedErrorPointer) *vantor::core::sharedErrorPointer = code;
}

void ShowRuntimeWarning(const char* text) {
    MessageBoxA(nullptr, text, "Runtime Error", MB_TOPMOST | MB_SYSTEMMODAL | MB_ICONERROR);
}

// The first argument is ignored; the result is the button value from MessageBoxA.
int ShowInfoBox(int, const char* text, const char* caption) {
    return MessageBoxA(nullptr, text, caption, MB_TOPMOST | MB_SYSTEMMODAL | MB_ICONINFORMATION);
}

void ShowEarlyExitError() {
    MessageBoxA(nullptr, "You have hit a FUNCTION declaration mid-program!", "Early Exit Error", MB_OK);
}

namespace {
vantor::testing::SoftErrorObserver softErrorObserver = nullptr;
}  // namespace

void vantor::testing::SetSoftErrorObserver(SoftErrorObserver observer) { softErrorObserver = observer; }

// The soft routes record nothing; only a test's observer sees their codes.
void ReportSoftError(int code) {
    // The flag tells the observer the route: false for a soft error, true for a soft failure.
    if (softErrorObserver) softErrorObserver(code, false);
}
void ReportSoftFailure(int code) {
    if (softErrorObserver) softErrorObserver(code, true);
}
