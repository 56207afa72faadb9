// Test hooks of the registry: the call that flushes a hive file to disk before it replaces
// the old one, so a test can see the order and make the flush fail.
#pragma once

namespace vantor::testing {

// Replaces fsync for hive files (null restores it).
using RegistrySyncFunction = int (*)(int fd);
void SetRegistrySyncFunction(RegistrySyncFunction sync);

}  // namespace vantor::testing
