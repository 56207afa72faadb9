// The state assignments an effect pass or sampler_state block may make: each name's device
// call and the names its values take (compared without case).
#pragma once

#include <string>

#include "platform/d3dxeffect/fx_parser.h"

namespace vantor::d3dxeffect {

enum class StateKind {
    kRender,         // SetRenderState(number)
    kStage,          // SetTextureStageState(index, number)
    kSampler,        // SetSamplerState(index, number)
    kTexture,        // SetTexture(index, the referenced texture)
    kSamplerObject,  // Sampler[i] = <sampler parameter>: its states and texture on sampler i
    kVertexShader,
    kPixelShader,
    kVertexConstant,  // VertexShaderConstant[4|F][register] = <parameter>
    kPixelConstant,
    kTransform,  // SetTransform(number + index, <matrix parameter>)
};

struct ValueName;

struct StateInfo {
    StateKind kind = StateKind::kRender;
    DWORD number = 0;
    const ValueName* values = nullptr;  // the names its values take, null for numbers only
};

// False when no state has the name.
bool FindState(const std::string& name, StateInfo& out);
// The DWORD a name, number or list of names joined by '|' gives the state; false when the
// value is none of these.
bool StateValue(const StateInfo& state, const FxValue& value, DWORD& out);

}  // namespace vantor::d3dxeffect
