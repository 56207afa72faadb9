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

// What translated shaders share with the generated stages, so that either side of a program
// can be generated and the other translated: the texture-coordinate varyings' widths, the
// fog uniforms and function, and the fog and alpha test that follow the pixel stage.
int TexComponents(const PipelineKey& key, int stage);
std::string TexType(int components);
std::string TexSwizzle(int components);
std::string Widened(const std::string& name, int components);
std::string FogFunctionSource();
// Fog and alpha test applied to a vec4 `color`, reading vFog and the fog and alpha uniforms.
std::string FixedFunctionFragmentTail(const PipelineKey& key);

}  // namespace vantor::d3d9
