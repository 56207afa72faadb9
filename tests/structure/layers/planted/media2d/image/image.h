#pragma once

#include "../../runtime/core/core.h"
#include "image_internal.h"
