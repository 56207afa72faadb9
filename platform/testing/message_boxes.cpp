/*
 * Keeps a process-wide list of message boxes in call order; MessageBoxLog returns the live list,
 * so later logging or clearing shows through it.
 */
#include "platform/testing/message_boxes.h"

namespace {

std::vector<vantor::testing::LoggedMessageBox>& Log() {
    static std::vector<vantor::testing::LoggedMessageBox> log;
    return log;
}

}  // namespace

namespace vantor::testing {

const std::vector<LoggedMessageBox>& MessageBoxLog() { return Log(); }
void ClearMessageBoxLog() { Log().clear(); }

}  // namespace vantor::testing

namespace vantor::platform {

void LogMessageBox(const char* text, const char* caption, unsigned type) {
    // A std::string must not be built from null, so null becomes empty text.
    Log().push_back({text ? text : "", caption ? caption : "", type});
}

}  // namespace vantor::platform
