// The HLSL compiler for what shader-model 1-3 effect files use: global uniforms (arrays sized
// by constant expressions), static constants and arrays, samplers, structs of inputs and
// outputs with semantics (one struct may serve both stages), functions (inlined; overloads and
// prototypes), local arrays and matrices, initialiser lists and constructors, swizzles and write
// masks, arithmetic with %, comparisons, the ternary operator, `if` (flattened), `for`, `while`
// and `do` with bounds known when compiling (unrolled) or, for a counter from a constant up to a
// scalar uniform in vs_2_0 on and ps_3_0, a count the effect gives when drawing (rep or loop over
// an i register, a binding with loopCount; in vs_2_a, vs_3_0 and ps_3_0 inside a rep of
// ceil(count / 255) turns on a second one, the test ending the exact count), or in vs_2_a, vs_3_0 and ps_3_0 any other
// test made when drawing (rep of 255 turns left by breakc), break, continue and return anywhere (masked), discard and
// clip, and the common intrinsics. It writes shader assembly, which the D3DX assembler turns into the token stream the
// device runs, so the two share one instruction table and one count of instruction slots.
//
// What a caller must know: the targets are vs_1_1, vs_2_0, vs_2_a, vs_3_0, ps_1_1 to ps_1_4,
// ps_2_0, ps_2_a, ps_2_b and ps_3_0. ps_1_x are compiled into ps_2_0 streams; vs_2_a, ps_2_a
// and ps_2_b into the extended 2.0 model (2.x streams: the 2.0 registers, 512 slots,
// derivatives and level and gradient lookups); vs_3_0 and ps_3_0 into 3.0 streams (o and v
// registers declared with their semantics, 224 pixel constants, VPOS and VFACE). Uniforms are
// bound by the compiler: numbers from c0 in the order they are declared (a struct's members in
// turn, each on registers of its own), samplers from s0; literals follow the numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::d3dxeffect {

// A global the shader reads and the registers it takes (c# for numbers, s# for samplers).
struct HlslBinding {
    std::string name;
    bool sampler = false;
    unsigned reg = 0, count = 1;
    // An i register holding the turns of a loop run when drawing, kept to 0-255: the counter
    // runs from `loopStart` by `loopStep` while below (or, `loopInclusive`, not above) the
    // uniform plus `loopOffset`. For `loop aL`, aL starts at `loopAddressStart` and steps by
    // `loopAddressStep` (the counter's start and step times the registers of one element).
    bool loopCount = false;
    float loopStart = 0, loopStep = 1, loopOffset = 0;
    bool loopInclusive = false;
    int loopAddressStart = 0, loopAddressStep = 0;
    // The outer rep of a count split in two (vs_2_a, vs_3_0, ps_3_0): its turns of 255 each.
    bool loopOuter = false;
};

struct HlslShader {
    std::vector<uint32_t> code;  // the token stream, end token included
    std::string assembly;        // the text it was assembled from
    std::vector<HlslBinding> bindings;
    int temps = 0;  // the temporary registers the code uses
    int arithmeticSlots = 0, textureSlots = 0;
};

// Compiles `entry` of `source` (a whole effect or shader file) for `target`; the entry's
// uniform parameters take `arguments` in turn (each an expression over literals and
// globals). False with "file(line): error Xnnnn: message" lines in `errors`; faults of the
// target, the entry or the arguments are given `line` (the compile statement's). Warnings
// (matrices cut to a common size) are added as "file(line): warning Xnnnn: message" lines
// either way.
bool CompileHlsl(const std::string& file, const std::string& source, const std::string& entry,
                 const std::string& target, const std::vector<std::string>& arguments, int line, HlslShader& out,
                 std::string& errors);

}  // namespace vantor::d3dxeffect
