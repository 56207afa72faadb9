// Test hooks of the diagnostics provider: make its creation fail, or change the tree it
// offers (a property of another type, a missing container) after it is filled.
#pragma once

#include <functional>
#include <string>

#include "platform/win32/variant.h"

namespace vantor::testing {

void FailDxDiagProvider(bool fail);

// Edits the tree once it is filled: set(path, property, value) replaces or adds a property
// of the container at path ("" is the root; children joined by '.'), drop(path) removes a
// container.
struct DxDiagTreeEditor {
    std::function<void(const std::string& path, const std::string& property, const VARIANT& value)> set;
    std::function<void(const std::string& path)> drop;
};
void SetDxDiagTreeEdit(std::function<void(const DxDiagTreeEditor&)> edit);

}  // namespace vantor::testing
