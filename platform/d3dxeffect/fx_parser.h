// The ".fx" front end: effect text to a description of its parameters, functions and
// techniques, read on the bounded reader. It checks the syntax and the names a state refers
// to; the effect (effect.cpp) makes the device objects.
#pragma once

#include <string>
#include <vector>

#include "platform/d3dxeffect/d3dx_effect.h"

namespace vantor::d3dxeffect {

struct FxState;

// A value as written: numbers (a scalar, a list or a constructor's arguments), a string, a
// name (an enumerated state value, true or false), a reference to a parameter (<name> or
// (name), or an element of one), a sampler_state block, an assembled or compiled shader, a list
// of shaders.
struct FxValue {
    enum class Kind { kNone, kNumbers, kString, kName, kReference, kSampler, kAsm, kCompile, kList };
    Kind kind = Kind::kNone;
    std::vector<float> numbers;
    std::string text;                    // the string, the name, the reference or the compile entry
    std::string target;                  // compile target, "vs_2_0"
    std::vector<std::string> arguments;  // of a compile statement's call, as written
    bool index = false;                  // a reference to an element: target holds the index
                                         // (a number or the name of the parameter giving it)
    int line = 0;                        // where an asm block starts
    std::vector<FxState> states;         // of a sampler_state block
    std::vector<FxValue> elements;       // of a list of shaders
};

struct FxState {
    std::string name;  // as written
    int index = 0;     // Texture[1], VertexShaderConstant4[4]
    FxValue value;
    int line = 0;
};

struct FxAnnotation {
    std::string name;
    D3DXPARAMETER_TYPE type = D3DXPT_VOID;
    FxValue value;
};

struct FxParameter {
    std::string name, semantic;
    D3DXPARAMETER_CLASS parameterClass = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
    unsigned rows = 1, columns = 1, elements = 0;
    std::vector<FxParameter> members;  // of a struct (D3DXPC_STRUCT), in their order
    std::vector<FxAnnotation> annotations;
    FxValue initial;  // a struct's numbers are its members' in turn
    int line = 0;
};

struct FxPass {
    std::string name;
    std::vector<FxAnnotation> annotations;
    std::vector<FxState> states;
};

struct FxTechnique {
    std::string name;
    std::vector<FxAnnotation> annotations;
    std::vector<FxPass> passes;
};

struct FxFunction {
    std::string name, text;
    int line = 0;
};

struct FxEffect {
    std::string source;  // the text read, for the HLSL compiler
    std::vector<FxParameter> parameters;
    std::vector<FxTechnique> techniques;
    std::vector<FxFunction> functions;
};

// False with the messages ("file(line): error Xnnnn: message\n" each) when the text is not an
// effect; `effect` is then left as it was.
bool ParseEffect(const std::string& file, const void* data, size_t size, FxEffect& effect, std::string& errors);

// Where a number starting at `at` ends: hexadecimal, or digits and points with an exponent
// and one suffix letter (1.5f, 2e-3, 0x1F). Both the effect and the HLSL lexers read numbers so.
size_t NumberEnd(const std::string& text, size_t at);

// Text a state names, compared without case (ZEnable, zenable).
bool SameName(const std::string& a, const std::string& b);

}  // namespace vantor::d3dxeffect
