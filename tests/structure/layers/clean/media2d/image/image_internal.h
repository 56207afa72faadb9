#pragma once

#include "../../platform/base/base.h"
