#include "runtime/core/errors.h"

#include "platform/win32/window.h"
#include "runtime/core/core_record.h"

namespace {
// Lives as long as the program; never cleared.
int runtimeErrorWord = 0;
}  // namespace

namespace vantor::core {

int* sharedErrorPointer = nullptr;

void SetErrorHandler(int* word) {
    sharedErrorPointer = word;
    GetCoreRecord()->errorWord = word;
}

int* RuntimeErrorWordAddress() { return &runtimeErrorWord; }

}  // namespace vantor::core

void ReportRuntimeError(int code) {
    if (vantor::core::sharedErrorPointer) *vantor::core::sharedErrorPointer = code;
}

void ShowRuntimeWarning(const char* text) {
    MessageBoxA(nullptr, text, "Runtime Error", MB_TOPMOST | MB_SYSTEMMODAL | MB_ICONERROR);
}

int ShowInfoBox(int, const char* text, const char* caption) {
    return MessageBoxA(nullptr, text, caption, MB_TOPMOST | MB_SYSTEMMODAL | MB_ICONINFORMATION);
}

void ShowEarlyExitError() {
    MessageBoxA(nullptr, "You have hit a FUNCTION declaration mid-program!", "Early Exit Error", MB_OK);
}

void ReportSoftError(int) {}
void ReportSoftFailure(int) {}
