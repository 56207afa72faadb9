// Test hook of the folder walks (removing a folder tree, extracting below a folder): a call
// between the walk's steps, so a test can swap an entry for a link exactly where a race
// with another process would.
#pragma once

#include <functional>
#include <string>

namespace vantor::testing {

// Called with an entry's name after the walk has looked at it and before it opens it; an
// empty hook removes it.
void SetFolderWalkHook(std::function<void(const std::string& name)> hook);

}  // namespace vantor::testing

namespace vantor::platform {

// Runs the folder-walk hook, if any.
void FolderWalkStep(const std::string& name);

}  // namespace vantor::platform
