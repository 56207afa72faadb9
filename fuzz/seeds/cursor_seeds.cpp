// Seeds for icon and cursor files: one-entry files at each depth the reader takes, both
// types, files of several entries, and an icon whose large entry is PNG-compressed.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tests/platform/win32_icon_files.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string out = argv[1];
    for (int bpp : {1, 4, 8, 24, 32}) {
        icontest::Entry e = icontest::Pattern(16, bpp);
        e.hotspotX = 3, e.hotspotY = 5;
        vantor::fuzz::WriteFile(out + "/depth" + std::to_string(bpp) + ".cur", icontest::File({e}, 2));
        vantor::fuzz::WriteFile(out + "/depth" + std::to_string(bpp) + ".ico",
                                icontest::File({icontest::Pattern(16, bpp)}));
    }
    icontest::Entry small = icontest::Pattern(8, 4), large = icontest::Pattern(32, 1);
    small.hotspotX = 7, small.hotspotY = 1;
    vantor::fuzz::WriteFile(out + "/two_entries.cur", icontest::File({small, large}, 2));
    vantor::fuzz::WriteFile(out + "/sizes.ico", icontest::File({icontest::Pattern(16, 8), icontest::Pattern(32, 4),
                                                                icontest::Pattern(48, 32), icontest::Pattern(48, 24)}));
    // A PNG entry: the signature and an image header are enough for the reader to pass it over.
    icontest::Entry png;
    png.bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D',
                 'R',  0,   0,   1,   0,    0,    0,    1,    0, 8, 6, 0,  0,   0};
    vantor::fuzz::WriteFile(out + "/png_entry.ico", icontest::File({png, icontest::Pattern(32, 32)}));
    return 0;
}
