// The process's arguments joined into a Windows command line, quoted as Windows would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/command_line.h"

namespace {

// Backslashes double only before a quote, the closing one included: two before an inner quote
// become four, plus one for the quote itself. A path without blanks stays unquoted, so its last
// backslash stays single.
TEST(CommandLine, ArgumentsAreQuotedAsAWindowsCallerWould) {
    struct Case {
        std::vector<const char*> arguments;  // after the program's name
        const char* line;
    } cases[] = {
        {{}, ""},
        {{"-window", "800"}, "-window 800"},
        {{"my level.map"}, "\"my level.map\""},
        {{"a", "", "b"}, "a \"\" b"},
        {{"tab\there"}, "\"tab\there\""},
        {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
        {{"C:\\Program Files\\"}, "\"C:\\Program Files\\\\\""},
        {{"C:\\plain\\path\\"}, "C:\\plain\\path\\"},
        {{"a\\\\\"b"}, "\"a\\\\\\\\\\\"b\""},
    };
    for (const Case& c : cases) {
        // The program's name is left out of the joined line, so this entry alone must give an
        // empty line.
        std::vector<const char*> argv{"vantor"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(vantor::platform::JoinCommandLine(static_cast<int>(argv.size()), argv.data()), c.line) << c.line;
    }
}

}  // namespace
