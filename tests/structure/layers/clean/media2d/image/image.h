#pragma once

#include "../../runtime/core/core.h"
#include "image_internal.h"
#include "media2d/image/image_internal.h"
