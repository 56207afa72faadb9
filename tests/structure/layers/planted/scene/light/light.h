// Another folder's private header.
#pragma once

#include "media2d/image/image_internal.h"
