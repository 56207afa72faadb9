// Test hooks of the registry store: its folder, and the call that flushes a hive file to
// disk before it replaces the old one, so a test can see the order and make the flush fail.
// Used only by tests and headless runs.
#pragma once

#include "platform/win32/registry.h"

namespace vantor::testing {

// Points the registry at another folder (tests use a temporary one); empty restores the
// default. Open keys keep working against the new folder.
void SetRegistryFolder(const std::string& folder);

// Replaces fsync for hive files (null restores it).
using RegistrySyncFunction = int (*)(int fd);
void SetRegistrySyncFunction(RegistrySyncFunction sync);

}  // namespace vantor::testing
