// Seeds for the shader readers: assembly texts of every shader kind and version, as text
// ("text") or as the token streams they assemble to ("tokens").
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/d3dx/d3dx_shader.h"

namespace {

// Writes each assembly text either as it is or assembled, depending on the second argument. Files
// are numbered by place in the table, so shader3.asm and shader3.vso belong to the same text. Two
// programs loop over constants through aL, whose start and step come from the defi line: 3, 0, 1
// reads c0, c1 and c2, while 3, 2, 2 with c[aL + 4] reads c6, c8 and c10.
const char* kShaders[] = {
    "vs_1_1\ndcl_position v0\ndcl_normal v1\nm4x4 oPos, v0, c0\ndp3 r0, v1, c4\nmax oD0, r0, c5.x\n"
    "mov a0.x, c6.x\nmov oT0, c[a0.x + 7]\nexpp r1, c8.w\nlogp oFog, c9.x\n",
    "vs_2_0\ndcl_position v0\ndcl_texcoord0 v1\ndefi i0, 3, 0, 1, 0\ndefb b0, true\nmov r0, c0\n"
    "rep i0\nadd r0, r0, c1\nendrep\nloop aL, i0\nadd r0, r0, c[aL]\nendloop\nif b0\ncall l0\nendif\n"
    "mova a0.x, c2.x\nmov oD0, c[a0.x + 3]\nsincos r1.xy, c4.w, c5, c6\nnrm r2, c7\ncrs r3.xyz, r1, r2\n"
    "mov oPos, v0\nmov oT0, v1\nret\nlabel l0\nmov r0, c9\nret\n",
    "ps_1_1\ndef c0, 1, 0.5, 0.25, 1\ntex t0\ntexcoord t1\nmul r0, t0, v0\n+mov r0.a, c0_bias\ncnd r0, r0.a, t1, c0\n",
    "ps_1_3\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3spec t3, t0_bx2, c0\nmov r0, t3\n",
    "ps_1_4\ndef c0, 0.5, 0.5, 0.5, 1\ntexld r0, t0\ntexcrd r1.xyz, t1\nphase\ntexld r2, r1\nlrp r0, 1-c0, r0, r2\n",
    "ps_2_0\ndcl t0.xy\ndcl v0\ndcl_2d s0\ndcl_cube s1\ntexld r0, t0, s0\ntexldp r1, t0, s1\ncmp r0, r0, r1, c0\n"
    "dp2add r2, r0, c1, c2.x\nmul_sat oC0, r2, v0\n",
    "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord7 o11\ndcl_fog o3\nmov o0, v0\n"
    "sincos r0.xy, v0.x\nmov o11, r0\nmov o3.x, c255.x\n",
    "ps_3_0\ndcl_texcoord2 v9\ndcl_color1 v0\ndcl vPos.xy\ndcl vFace\ndcl_2d s15\n"
    "texld r0, v9, s15\nadd r1, vPos.xyxy, c223\nif_gt vFace.x, c0.x\nmov r1, v0\nendif\nmad oC0, r0, r1, v9\n",
    "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_normal o1\ndcl_texcoord12 o2\ndcl_2d s3\n"
    "texldl r0, v0, s3\nmov o0, v0\nmov o1, r0\nmov o2, c0\n",
    "ps_3_0\ndcl_normal v0\ndcl_tangent5 v1\ndefi i0, 3, 2, 2, 0\nmov r0, v0\nloop aL, i0\n"
    "add r0, r0, c[aL + 4]\nendloop\nadd oC0, r0, v1\n",
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string out = argv[1], kind = argv[2];
    int n = 0;
    for (const char* text : kShaders) {
        std::string name = out + "/shader" + std::to_string(n++);
        if (kind == "text") {
            vantor::fuzz::WriteFile(name + ".asm", text, std::string(text).size());
            // Text seeds skip the assembler, so this kind can't fail on a text it refuses.
            continue;
        }
        ID3DXBuffer* code = nullptr;
        // No error text is asked for. The first text that fails ends the run with 1, and the seeds
        // written before it stay in the folder.
        if (FAILED(D3DXAssembleShader(text, UINT(std::string(text).size()), nullptr, nullptr, 0, &code, nullptr)))
            return 1;
        // Has to come before Release, as the pointer belongs to the buffer.
        vantor::fuzz::WriteFile(name + ".vso", code->GetBufferPointer(), code->GetBufferSize());
        code->Release();
    }
    return 0;
}
