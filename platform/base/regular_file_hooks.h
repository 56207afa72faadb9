// Test hooks of the regular-file openers. Used only by tests and headless runs.
#pragma once

namespace vantor::testing {

// Regular files opened so far by this process through OpenRegularDescriptor (every file
// the platform opens by name), whatever the mode and whether or not it was kept open.
long RegularFileOpenCount();

}  // namespace vantor::testing
