// A header no library owns.
#pragma once

#include "loose/loose.h"
