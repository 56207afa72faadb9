// Frames a test compares, kept for a person to look at: with VANTOR_TEST_FRAMES naming a
// folder each is written there as <name>.png; without it nothing is written.
#pragma once

#include <string>

#include "platform/d3d9/device_hooks.h"

namespace vantor::testing {

void KeepFrame(const FramePixels& frame, const std::string& name);

}  // namespace vantor::testing
