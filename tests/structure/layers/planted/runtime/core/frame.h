// Upward, written relative to the file.
#pragma once

#include "../../media2d/image/image.h"
