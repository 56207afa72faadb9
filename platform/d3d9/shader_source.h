// GLSL of the fixed-function pipeline for one program key. Equations are Direct3D's: row
// vectors, clip depth 0..1, pixel centres at integer coordinates, D3DCOLOR as B,G,R,A bytes.
#pragma once

#include <string>

#include "platform/d3d9/program_key.h"

namespace vantor::d3d9 {

std::string FixedFunctionVertexSource(const PipelineKey& key);
std::string FixedFunctionFragmentSource(const PipelineKey& key);

}  // namespace vantor::d3d9
