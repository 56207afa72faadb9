// The maths library's store and the operand check every command runs before it touches
// anything (kind first, then presence in the command's operand order).
#pragma once

#include <initializer_list>

#include "runtime/core/numbered_store.h"
#include "scene/maths/maths_library.h"

struct IDirect3DDevice9;

namespace vantor::maths {

struct MathsValue {
    int kind = 0;
    float f[16] = {};
};

struct Operand {
    int number;
    int kind;
    const char* word;  // as the missing-operand message names it
};

vantor::core::NumberedStore<MathsValue>& Store();
IDirect3DDevice9* CurrentDevice();
CameraMatricesService CameraService();

// The values of the operands in order, or false (reported; nothing to change) when one has
// the wrong kind or is missing. missingMatrixError: what a missing matrix operand reports.
bool Resolve(const char* command, std::initializer_list<Operand> operands, MathsValue** values, int missingMatrixError);

}  // namespace vantor::maths
