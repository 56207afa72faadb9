// Message boxes are logged here (always), so tests can see what the user would have seen.
#pragma once

#include <string>
#include <vector>

namespace vantor::testing {

struct LoggedMessageBox {
    std::string text;
    std::string caption;
    unsigned type;
};

const std::vector<LoggedMessageBox>& MessageBoxLog();
void ClearMessageBoxLog();

}  // namespace vantor::testing

namespace vantor::platform {

void LogMessageBox(const char* text, const char* caption, unsigned type);

}  // namespace vantor::platform
