// GLSL of the fixed-function pipeline for one program key. Equations are Direct3D's: row
// vectors, clip depth 0..1, pixel centres at integer coordinates, D3DCOLOR as B,G,R,A bytes.
#pragma once

#include <string>

#include "platform/d3d9/program_key.h"

namespace vantor::d3d9 {

std::string FixedFunctionVertexSource(const PipelineKey& key);
std::string FixedFunctionFragmentSource(const PipelineKey& key);
// The geometry stage of keys that wrap texture coordinates (WRAPn); empty when none does.
std::string FixedFunctionGeometrySource(const PipelineKey& key);
// The vertex source with its outputs renamed for a geometry stage to pass on.
std::string RenameVertexOutputs(const std::string& vertexSource);

}  // namespace vantor::d3d9
