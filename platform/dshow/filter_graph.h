// The filter graph served by CoCreateInstance(CLSID_FilterGraph): renders one audio file
// (WAV or MP3), decodes it on a thread of its own and plays it as one stream of the mixer.
#pragma once

#include "platform/dshow/dshow.h"

namespace vantor::dshow {

// A new graph with one reference, answered as IGraphBuilder.
IGraphBuilder* CreateFilterGraph();
// Set by the test hook (filter_graph_hooks.h).
bool FilterGraphCreationFails();

}  // namespace vantor::dshow
