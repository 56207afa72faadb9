// Seeds for input scripts: every event form, relative and hex times, comments and a few
// lines that must be reported and skipped.
#include <string>

#include "fuzz/fuzz_support.h"

// Writes three fixed input scripts into the folder given as the only argument: a short session, a
// tour of the event words and a set of faulty lines.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string out = argv[1];
    // Added up from the 200 on the first event, the + offsets come to 210, 260, 360, 390, 890 and
    // 1890.
    vantor::fuzz::WriteFile(out + "/readme_example",
                            "# pick a unit, buy one, then leave\n"
                            "200   move 320 240\n"
                            "+10   buttondown left\n"
                            "+50   buttonup left\n"
                            "+100  keydown 0x03\n"
                            "+30   keyup 0x03\n"
                            "+500  text gg\n"
                            "+1000 close\n");
    vantor::fuzz::WriteFile(out + "/every_event",
                            "0 keydown 200\n"
                            "+5 keyup 200\n"
                            "10 moveby -4 7\n"
                            "+1 buttondown 2\n"
                            "+1 buttonup middle\n"
                            "+1 wheel -3\n"
                            "+1 wheel 1000\n"
                            "+0 text Hello, World! ~{}\n"
                            "\n"
                            "   # only a comment\n");
    // Among the faults are a word where the time belongs, move with one number instead of two, a
    // minus after the plus, and a wheel step one past the 1000 in every_event.
    vantor::fuzz::WriteFile(out + "/bad_lines",
                            "abc keydown 1\n"
                            "100 jump\n"
                            "50 keydown 1\n"
                            "+1 move 1\n"
                            "+-1 close\n"
                            "200 wheel 1001\n");
    return 0;
}
