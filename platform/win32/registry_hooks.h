// Test hooks of the registry store. Used only by tests and headless runs.
#pragma once

#include "platform/win32/registry.h"

namespace vantor::testing {

// Points the registry at another folder (tests use a temporary one); empty restores the
// default. Open keys keep working against the new folder.
void SetRegistryFolder(const std::string& folder);

}  // namespace vantor::testing
