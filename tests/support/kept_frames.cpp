/*
 * Builds a file path from the folder setting and the frame's name and writes the PNG there.
 */
#include "tests/support/kept_frames.h"

#include <cstdlib>

namespace vantor::testing {

void KeepFrame(const FramePixels& frame, const std::string& name) {
    const char* folder = std::getenv("VANTOR_TEST_FRAMES");
    // An empty setting counts as none; otherwise the path would begin at the root folder.
    if (!folder || !*folder) return;
    WriteFramePng(frame, (std::string(folder) + "/" + name + ".png").c_str());
}

}  // namespace vantor::testing
