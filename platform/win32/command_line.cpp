/*
 * Turns an argument vector into one command line, leaving out the program name at index 0.
 * AppendQuoted adds each argument bare or quoted.
 */
#include "platform/win32/command_line.h"

namespace vantor::platform {

namespace {

void AppendQuoted(std::string& line, const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += argument;
        return;
    }
    line += '"';
    size_t backslashes = 0;
    for (char c : argument) {
        // Held back, since how many to write depends on the character that follows the run.
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a quote: there each one needs its double.
        line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    // A trailing run stands before the closing quote, so it is doubled or it would escape that
    // quote: one backslash becomes two.
    line.append(backslashes * 2, '\\');
    line += '"';
}

}  // namespace

std::string JoinCommandLine(int count, const char* const* arguments) {
    std::string line;
    for (int i = 1; i < count; ++i) {
        if (i > 1) line += ' ';
        // A null argument becomes an empty quoted one, which keeps the later arguments in their
        // places.
        AppendQuoted(line, arguments[i] ? arguments[i] : "");
    }
    return line;
}

}  // namespace vantor::platform
