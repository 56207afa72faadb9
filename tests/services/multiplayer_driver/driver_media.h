// The driver's media: items made from fixed patterns, sent, rebuilt from messages and
// described by a checksum of their memory-block form (images of their own pixels), so two
// processes can compare them.
#pragma once

#include <string>

namespace vantor::testing {

// Starts the engine headless (sound and images need it); 0 when it started.
int StartMediaEngine(int* errorWord);
// kind: memblock, sound or image (its pixels from a fixed pattern); prints "made KIND N sum S".
void MakeMedia(const std::string& kind, int number);
void SendMedia(int player, const std::string& kind, int number);
// Rebuilds the current media message into item and describes it.
std::string DescribeMedia(int type, int item);

}  // namespace vantor::testing
