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
    kLight,      // a member (number, a LightMember) of light `index`: GetLight, the member, SetLight
    kLightEnable,
    kMaterial,  // a member (a MaterialMember) of the material
    kClipPlane,
    kVertexConstantBool,  // VertexShaderConstantB[register]
    kVertexConstantInt,
    kPixelConstantBool,
    kPixelConstantInt,
};

enum LightMember : DWORD {
    kLightType,
    kLightDiffuse,
    kLightSpecular,
    kLightAmbient,
    kLightPosition,
    kLightDirection,
    kLightRange,
    kLightFalloff,
    kLightAttenuation0,
    kLightAttenuation1,
    kLightAttenuation2,
    kLightTheta,
    kLightPhi,
};

enum MaterialMember : DWORD {
    kMaterialDiffuse,
    kMaterialAmbient,
    kMaterialSpecular,
    kMaterialEmissive,
    kMaterialPower
};

struct ValueName;

struct StateInfo {
    StateKind kind = StateKind::kRender;
    DWORD number = 0;
    const ValueName* values = nullptr;  // the names its values take, null for numbers only
    bool isFloat = false;               // the state's DWORD holds a float's bits (FogStart, PointSize)
    unsigned registers = 0;             // of VertexShaderConstant1..4: how many it sets (0: all)
};

// False when no state has the name. The table is the effect-state table of D3DX: every render
// state, the light and material members, transforms, clip planes, texture-stage and sampler
// states, textures, samplers, shaders and shader constants.
bool FindState(const std::string& name, StateInfo& out);
// The DWORD a name, number or list of names joined by '|' gives the state; false when the
// value is none of these.
bool StateValue(const StateInfo& state, const FxValue& value, DWORD& out);

}  // namespace vantor::d3dxeffect
