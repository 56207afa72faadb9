#pragma once

#include "core_state.h"
#include "platform/base/base.h"
