// Another folder's private header, written relative to the file.
#pragma once

#include "../../runtime/core/core_state.h"
