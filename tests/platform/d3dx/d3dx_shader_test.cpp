// The shader assembler by tables: each instruction's words, and the error lines of bad text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/d3d9/shader_tokens.h"
#include "platform/d3dx/d3dx_shader.h"

namespace {

// Feeds short shader texts to the D3DX assembler and compares the token stream or the error text
// with values worked out by hand. Most tests go through Assemble, which copies both output buffers
// into a Result so that no test has to release anything. Expected register words are built by Reg,
// Dst and Src, so the tables check the assembler against a separate encoding. The tests share no
// state; the last two call the file and input-semantics entry points directly.
struct Result {
    HRESULT result = E_FAIL;
    // Stays empty when no code buffer comes back, which the bad-text test relies on.
    std::vector<DWORD> words;
    std::string errors;
};

Result Assemble(const std::string& text) {
    Result r;
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    // The length is passed explicitly, and no macros, include handler or flags are used, so the
    // outcome depends on the text alone.
    r.result = D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, 0, &code, &errors);
    if (code) {
        const auto* begin = static_cast<const DWORD*>(code->GetBufferPointer());
        // The buffer size is in bytes, hence the division by four. The words are copied before
        // Release because the pointer belongs to the buffer.
        r.words.assign(begin, begin + code->GetBufferSize() / 4);
        code->Release();
    }
    if (errors) {
        // Reads up to the first NUL, so the message buffer has to be terminated.
        r.errors = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    return r;
}

// Register tokens as the stream spells them.
constexpr DWORD Reg(int type, int number) {
    // The type is split: its low three bits go to bits 28-30 and the next two to bits 11-12. Type
    // 10 with number 0 gives 0xA0000800. The number is not masked, so it must stay below 2048 or
    // it would run into the type bits.
    return 0x80000000u | DWORD(type & 7) << 28 | DWORD(type & 0x18) << 8 | DWORD(number);
}
// Mask bit 0 is x and bit 3 is w, so 0xF writes all four components and 0x5 only x and z.
constexpr DWORD Dst(int type, int number, DWORD mask = 0xF) { return Reg(type, number) | mask << 16; }
// A swizzle holds two bits per component, the first in the lowest pair. 0xE4 is 11 10 01 00, which
// reads xyzw unchanged; 0xF5 is yyww and 0x55 is yyyy.
constexpr DWORD Src(int type, int number, DWORD swizzle = 0xE4, DWORD modifier = 0) {
    return Reg(type, number) | swizzle << 16 | modifier << 24;
}

struct WordsCase {
    const char* text;          // after the version line
    std::vector<DWORD> words;  // between the version and the end token
};

TEST(ShaderAssembler, EveryInstructionAssemblesToItsWords) {
    using namespace vantor::d3d9;
    const DWORD r0 = Dst(kRegTemp, 0), c1 = Src(kRegConst, 1), c2 = Src(kRegConst, 2), c3 = Src(kRegConst, 3);
    // Bits 24-27 of an instruction word count the words after it: mov has 2, def has 5 and endrep
    // has 0. The relative read c[a0.x + 5] makes mov count 3, because flag 0x2000 on the
    // constant's token announces an extra token for a0.x. In if_lt the comparison sits in bits
    // 16-18, giving 0x02040029.
    std::vector<WordsCase> cases = {
        {"mov r0, c1", {0x02000001, r0, c1}},
        {"add r0, c1, c2", {0x03000002, r0, c1, c2}},
        {"mad r0, c1, c2, c3", {0x04000004, r0, c1, c2, c3}},
        {"mov r0.xz, -c1.yyww", {0x02000001, Dst(kRegTemp, 0, 0x5), Src(kRegConst, 1, 0xF5, kModNeg)}},
        {"mul_sat r0, c1, c2", {0x03000005, r0 | 1u << 20, c1, c2}},
        {"dcl_texcoord3 v2", {0x0200001F, 0x80000000u | 5 | 3 << 16, Dst(kRegInput, 2)}},
        {"def c4, 1, 0.5, 0, -2", {0x05000051, Dst(kRegConst, 4), 0x3F800000, 0x3F000000, 0, 0xC0000000}},
        {"defi i1, 3, 0, 1, 0", {0x05000030, Dst(kRegConstInt, 1), 3, 0, 1, 0}},
        {"defb b2, true", {0x0200002F, Dst(kRegConstBool, 2), 1}},
        {"mov r0, c[a0.x + 5]", {0x03000001, r0, Src(kRegConst, 5) | 0x2000, Src(kRegAddress, 0, 0x00)}},
        {"rep i1\nendrep", {0x01000026, Src(kRegConstInt, 1), 0x00000027}},
        {"if_lt c1.x, c2.y\nendif", {0x02040029, Src(kRegConst, 1, 0x00), Src(kRegConst, 2, 0x55), 0x0000002B}},
        {"sincos r0.xy, c1.w, c2, c3", {0x04000025, Dst(kRegTemp, 0, 3), Src(kRegConst, 1, 0xFF), c2, c3}},
        {"m4x4 oPos, v0, c1", {0x03000014, Dst(kRegRastOut, 0), Src(kRegInput, 0), c1}},
        {"mov oT1.xy, v0", {0x02000001, Dst(kRegTexCrdOut, 1, 3), Src(kRegInput, 0)}},
    };
    for (const WordsCase& c : cases) {
        SCOPED_TRACE(c.text);
        Result r = Assemble(std::string("vs_2_0\n") + c.text + "\n");
        // A row that fails to assemble ends the whole test here, while a mismatch in the words
        // below lets the later rows run.
        ASSERT_EQ(r.result, D3D_OK) << r.errors;
        // The version word holds 0xFFFE for a vertex shader, then major and minor version; pixel
        // shaders use 0xFFFF.
        std::vector<DWORD> expected = {0xFFFE0200};
        expected.insert(expected.end(), c.words.begin(), c.words.end());
        expected.push_back(0x0000FFFF);
        EXPECT_EQ(r.words, expected);
    }
}

TEST(ShaderAssembler, PixelFormsAssembleToTheirWords) {
    using namespace vantor::d3d9;
    struct Case {
        const char* text;
        std::vector<DWORD> words;
    };
    // These rows carry their own version line and list the full stream. The 1.x instruction words
    // have no length, so tex is plain 0x42, whereas texldp in 2.0 is 0x03010042 with 3 words
    // following and the projection flag in bit 16. A leading + sets bit 30, and _x2 puts 1 in the
    // destination's bits 24-27.
    const std::vector<Case> cases = {
        {"ps_1_1\ntex t0", {0xFFFF0101, 0x00000042, Dst(kRegAddress, 0), 0xFFFF}},
        {"ps_1_1\nmul_x2 r0, t0, v0_bx2",
         {0xFFFF0101, 0x00000005, Dst(kRegTemp, 0) | 1u << 24, Src(kRegAddress, 0), Src(kRegInput, 0, 0xE4, kModSign),
          0xFFFF}},
        {"ps_1_1\n+mov r0.a, 1-v1",
         {0xFFFF0101, 0x40000001, Dst(kRegTemp, 0, 8), Src(kRegInput, 1, 0xE4, kModComp), 0xFFFF}},
        {"ps_1_4\ntexld r1, t0_dz",
         {0xFFFF0104, 0x00000042, Dst(kRegTemp, 1), Src(kRegAddress, 0, 0xE4, kModDz), 0xFFFF}},
        {"ps_2_0\ndcl_2d s0\ntexldp r0, t0, s0",
         {0xFFFF0200, 0x0200001F, 0x90000000, Dst(kRegSampler, 0), 0x03010042, Dst(kRegTemp, 0), Src(kRegAddress, 0),
          Src(kRegSampler, 0), 0xFFFF}},
        // 3.0: inputs declared with their semantics, vPos and vFace, o registers, sincos alone.
        {"ps_3_0\ndcl_texcoord2 v4\ndcl vPos.xy\nadd r0, v4, vPos\nmov oC0, vFace.x",
         {0xFFFF0300, 0x0200001F, 0x80000000u | 5 | 2 << 16, Dst(kRegInput, 4), 0x0200001F, 0x80000000u,
          Dst(kRegMisc, 0, 3), 0x03000002, Dst(kRegTemp, 0), Src(kRegInput, 4), Src(kRegMisc, 0), 0x02000001,
          Dst(kRegColorOut, 0), Src(kRegMisc, 1, 0x00), 0xFFFF}},
        {"vs_3_0\ndcl_texcoord7 o11\nmov o11, c0\nsincos r0.xy, c1.w",
         {0xFFFE0300, 0x0200001F, 0x80000000u | 5 | 7 << 16, Dst(kRegTexCrdOut, 11), 0x02000001, Dst(kRegTexCrdOut, 11),
          Src(kRegConst, 0), 0x02000025, Dst(kRegTemp, 0, 3), Src(kRegConst, 1, 0xFF), 0xFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Result r = Assemble(c.text);
        ASSERT_EQ(r.result, D3D_OK) << r.errors;
        EXPECT_EQ(r.words, c.words);
    }
}

TEST(ShaderAssembler, BadTextGivesOneErrorLineEach) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Blank lines count towards the line number, and an unclosed rep is reported at the last
    // statement. The large register numbers are chosen to spill over: 2048 is 0x800, a type bit,
    // and 8196 is 0x2004, which would read as c4 with the relative flag. A semantic without an
    // index means index 0, so dcl_normal and dcl_normal0 clash.
    const Case cases[] = {
        {"mov r0, c1", "memory(1): error: the first statement must be a shader version"},
        {"vs_2_0\nfoo r0, c1", "memory(2): error: unknown instruction 'foo'"},
        {"vs_2_0\n\nmov r0", "memory(3): error: mov takes 2 operands"},
        {"vs_2_0\nmov r0, q7", "memory(2): error: unknown register 'q7'"},
        {"vs_2_0\nmov r0.zx, c0", "memory(2): error: bad write mask 'zx'"},
        {"vs_2_0\nmov r0, c0.xq", "memory(2): error: bad swizzle 'xq'"},
        {"vs_2_0\nmov r0, c0_bogus", "memory(2): error: unknown source modifier '_bogus'"},
        {"vs_2_0\nmov r99, c0", "memory(2): error: a register is out of range"},
        {"vs_1_1\ntexkill r0", "memory(2): error: an instruction this version does not have"},
        {"vs_2_0\nmov r0, c0\nendif", "memory(3): error: unbalanced flow control"},
        {"vs_2_0\nrep i0\nmov r0, c0", "memory(3): error: unbalanced flow control"},
        // Register numbers are checked against the version before they reach the token.
        {"ps_2_0\nmov r2048, c0", "memory(2): error: a register is out of range"},
        {"vs_2_0\n\nmov r0, c8196", "memory(3): error: a register is out of range"},
        {"vs_2_0\nmov r0, c256", "memory(2): error: a register is out of range"},
        // 3.0 registers: 224 pixel constants, ten inputs and no t#; o0-o11 in place of oPos and oT#.
        {"ps_2_0\nmov r0, c32", "memory(2): error: a register is out of range"},
        {"ps_3_0\nmov r0, c224", "memory(2): error: a register is out of range"},
        {"ps_3_0\nmov r0, v10", "memory(2): error: a register is out of range"},
        {"ps_3_0\nmov r0, t0", "memory(2): error: a register is out of range"},
        {"vs_3_0\nmov oPos, c0", "memory(2): error: a register is out of range"},
        {"vs_3_0\nmov o12, c0", "memory(2): error: a register is out of range"},
        {"vs_3_0\nmov o1, c0", "memory(2): error: a register is used before it is declared"},
        {"ps_3_0\nmov oC0, v0", "memory(2): error: a register is used before it is declared"},
        // Any semantic passes between 3.0 stages, but each on one register.
        {"vs_3_0\ndcl_normal o0\ndcl_normal0 o1", "memory(3): error: a semantic is declared on two registers"},
        {"ps_3_0\ndcl_texcoord9 v0\ndcl_texcoord9 v1", "memory(3): error: a semantic is declared on two registers"},
        // Two semantics share a register only on components of their own.
        {"vs_3_0\ndcl_texcoord0 o0\ndcl_texcoord1 o0.zw",
         "memory(3): error: a register is declared twice on the same components"},
        {"vs_3_0\ndcl_texcoord0 o0.xy\ndcl_texcoord1 o0.yz",
         "memory(3): error: a register is declared twice on the same components"},
        {"ps_3_0\ndcl_texcoord0 v1.zw\ndcl_color0 v1.xy\ndcl_color1 v1.w",
         "memory(4): error: a register is declared twice on the same components"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Result r = Assemble(c.text);
        EXPECT_EQ(r.result, D3DXERR_INVALIDDATA);
        EXPECT_TRUE(r.words.empty());
        // Comparing the whole string also proves that no second error line follows the first.
        EXPECT_EQ(r.errors, std::string(c.error) + "\n");
    }
}

// ps_1_4 divides a source by its z or w component and swizzles it: t0_dw.xyw, r1_dz.xyz.
TEST(ShaderAssembler, DivideModifiersTakeASwizzle) {
    for (const char* source : {"t0_dw.xyw", "t0_dz.xyz", "t0_db.xyz", "t0_da.xyw"}) {
        SCOPED_TRACE(source);
        Result r = Assemble(std::string("ps_1_4\ntexld r0, ") + source + "\n");
        ASSERT_EQ(r.result, D3D_OK) << r.errors;
        // Guards the index below: version, instruction and destination come first, so the source
        // token is word 3.
        ASSERT_GE(r.words.size(), 4u);
        const DWORD token = r.words[3];
        // The rows expect _da to encode like _dw and _db like _dz.
        const bool byW = std::string(source).find("_dw") != std::string::npos ||
                         std::string(source).find("_da") != std::string::npos;
        EXPECT_EQ((token >> 24) & 0xF, byW ? 10u : 9u);  // D3DSPSM_DW, D3DSPSM_DZ
        const DWORD swizzle = (token >> 16) & 0xFF;
        // Only the first three components are compared, as the text names no fourth. For xyw that
        // is 0 | 1 << 2 | 3 << 4 = 0x34, and for xyz it is 0x24.
        EXPECT_EQ(swizzle & 0x3F, byW ? 0x34u : 0x24u);  // x y w or x y z
    }
}

// A long text is refused at the statement past the version's room, not as a truncated stream.
TEST(ShaderAssembler, TooLongATextNamesTheLineItOverflows) {
    std::string text = "vs_2_0\n";
    for (int i = 0; i < 20000; ++i) text += "add r0, r0, c0\n";
    Result r = Assemble(text);
    EXPECT_EQ(r.result, D3DXERR_INVALIDDATA);
    // Only the first line is checked, so this test allows further messages after it.
    EXPECT_EQ(r.errors.substr(0, r.errors.find('\n')),
              "memory(258): error: the shader uses more than 256 instruction slots, the most vs_2_0 has");
}

TEST(ShaderAssembler, FilesAssembleAndNameThemselvesInErrors) {
    std::string path = ::testing::TempDir() + "/shader_test.vsh";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("vs_1_1 // a comment\ndcl_position v0\n; another\nmov oPos, v0\nbad\n", f);
    // Closing flushes the text to disk before the assembler opens the file.
    std::fclose(f);
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    EXPECT_EQ(D3DXAssembleShaderFromFileA(path.c_str(), nullptr, nullptr, 0, &code, &errors), D3DXERR_INVALIDDATA);
    ASSERT_NE(errors, nullptr);
    // Errors from a file start with the path as it was passed, where text from memory starts with
    // "memory".
    EXPECT_EQ(std::string(static_cast<const char*>(errors->GetBufferPointer())),
              path + "(5): error: unknown instruction 'bad'\n");
    errors->Release();
    EXPECT_EQ(code, nullptr);
    // A missing file gives the same result code as bad text, and the call must cope with a null
    // error output.
    EXPECT_EQ(D3DXAssembleShaderFromFileA("/no/such/file.vsh", nullptr, nullptr, 0, &code, nullptr),
              D3DXERR_INVALIDDATA);
}

TEST(ShaderAssembler, InputSemanticsListTheDeclaredInputs) {
    Result r = Assemble("vs_2_0\ndcl_position v0\ndcl_normal v1\ndcl_texcoord2 v3\nmov oPos, v0\n");
    ASSERT_EQ(r.result, D3D_OK) << r.errors;
    UINT count = 0;
    // With a null array the call only reports the count, so a caller can size the array before the
    // second call.
    ASSERT_EQ(D3DXGetShaderInputSemantics(r.words.data(), nullptr, &count), D3D_OK);
    // Must stop the test on a mismatch, since the array below has room for exactly three entries.
    ASSERT_EQ(count, 3u);
    D3DXSEMANTIC semantics[3];
    ASSERT_EQ(D3DXGetShaderInputSemantics(r.words.data(), semantics, &count), D3D_OK);
    EXPECT_EQ(semantics[0].Usage, UINT(D3DDECLUSAGE_POSITION));
    EXPECT_EQ(semantics[1].Usage, UINT(D3DDECLUSAGE_NORMAL));
    EXPECT_EQ(semantics[2].Usage, UINT(D3DDECLUSAGE_TEXCOORD));
    // The index comes from dcl_texcoord2, not from the register, which is v3.
    EXPECT_EQ(semantics[2].UsageIndex, 2u);
}

}  // namespace
