// Upward, written from the root.
#pragma once

#include "media2d/image/image.h"
