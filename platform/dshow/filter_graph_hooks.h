// Test hooks of the DirectShow filter graph. Used only by tests and headless runs.
#pragma once

#include "platform/dshow/filter_graph.h"

namespace vantor::testing {

// Graphs alive now (created and not yet released to zero).
int LiveFilterGraphCount();
// Makes QueryInterface for iid fail on every graph from now on; a null id clears it.
void FailFilterGraphInterface(const GUID* iid);
// Makes CoCreateInstance of the filter graph fail (true) or work again (false).
void FailFilterGraphCreation(bool fail);

}  // namespace vantor::testing
