// The shader commands: slots and their errors, declarations built element by element, and
// shaders seen in the frame. The camera is at (0, 0, -10) looking along +z.
#include <cstdio>
#include <cstring>
#include <string>

#include "objects/model/tables.h"
#include "objects/object/object_commands.h"
#include "scene/maths/maths_commands.h"
#include "tests/objects/render/render_test_support.h"

namespace {

using render_test::Near;
using render_test::RenderTest;
namespace object = vantor::objects::object;

// Shader text is written to temporary files, assembled into numbered slots, put on a cube and
// judged by the colour of pixels in the rendered frame; the refusals are judged by Error(). A
// vertex shader is used in the order declaration, file, constants, object, while a pixel shader
// needs no declaration. The drawing tests take a pixel without the shader first and expect it back
// once the shader is off. The last test changes the vertex layout of the meshes instead, and
// checks both the stored bytes and the picture.
std::string WriteFile(const char* name, const char* text) {
    std::string path = ::testing::TempDir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs(text, f);
    std::fclose(f);
    return path;
}

// Positions pass straight to clip space at depth 0.5; the colour is constant register 4.
constexpr const char* kFlatShader = "vs_1_1\ndcl_position v0\nmov oPos, v0\nmov oPos.z, c5.x\nmov oD0, c4\n";

// Describes a 32-byte vertex: position, normal and one set of texture coordinates. Elements count
// from 1 and are set in rising order, because their offsets follow from the ones set before.
void BuildPositionDeclaration(int slot) {
    CreateVertexShaderDeclaration(slot, 3);
    SetVertexShaderStream(slot, 1, D3DDECLUSAGE_POSITION, D3DDECLTYPE_FLOAT3);
    SetVertexShaderStream(slot, 2, D3DDECLUSAGE_NORMAL, D3DDECLTYPE_FLOAT3);
    SetVertexShaderStream(slot, 3, D3DDECLUSAGE_TEXCOORD, D3DDECLTYPE_FLOAT2);
}

TEST_F(RenderTest, ShaderSlotCommandsReportTheirErrors) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table can capture nothing and must bring
        // their own numbers.
        void (*call)();
        int error;
    };
    // Limits are tried from both sides: slot 30 passes and 31 fails, usage 13 passes and 14 fails,
    // and elements 0 and 4 fall outside a count of 3. The stream cases make a valid declaration
    // first, so that the error can only come from the element.
    const Case cases[] = {
        {"declaration slot 31", [] { CreateVertexShaderDeclaration(31, 3); }, 7701},
        {"declaration slot -1", [] { CreateVertexShaderDeclaration(-1, 3); }, 7701},
        {"declaration slot 30", [] { CreateVertexShaderDeclaration(30, 3); }, 0},
        {"empty declaration", [] { CreateVertexShaderDeclaration(2, 0); }, 7702},
        {"element 0", [] { CreateVertexShaderDeclaration(2, 3), SetVertexShaderStream(2, 0, 0, 2); }, 7704},
        {"element past the count", [] { CreateVertexShaderDeclaration(2, 3), SetVertexShaderStream(2, 4, 0, 2); },
         7704},
        {"usage 14", [] { CreateVertexShaderDeclaration(2, 3), SetVertexShaderStream(2, 1, 14, 2); }, 7705},
        {"usage 13", [] { CreateVertexShaderDeclaration(2, 3), SetVertexShaderStream(2, 1, 13, 2); }, 0},
        {"vertex exist 31", [] { EXPECT_EQ(VertexShaderExist(31), 0); }, 7701},
        {"pixel exist -1", [] { EXPECT_EQ(PixelShaderExist(-1), 0); }, 7701},
        {"pixel delete 40", [] { DeletePixelShader(40); }, 7701},
        {"missing file", [] { CreateVertexShaderFromFile(1, "/no/such/shader.vsh"); }, 7707},
        {"missing pixel file", [] { CreatePixelShaderFromFile(1, "/no/such/shader.psh"); }, 7707},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, or a row that expects 0 would fail on the code of the row before.
        Error() = 0;
        c.call();
        EXPECT_EQ(Error(), c.error);
    }
}

TEST_F(RenderTest, StreamElementsSetInOrderTakeTheirOffsets) {
    BuildPositionDeclaration(3);
    const auto elements = object::VertexShaderElements(3);
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[0].Offset, 0);
    // A FLOAT3 takes 12 bytes, so the normal starts at 12 and the texture coordinates at 24.
    EXPECT_EQ(elements[1].Offset, 12);
    EXPECT_EQ(elements[2].Offset, 24);
    EXPECT_EQ(elements[2].Usage, D3DDECLUSAGE_TEXCOORD);
    // The fourth entry is the end mark Direct3D 9 requires: stream 0xFF with the unused type.
    EXPECT_EQ(elements[3].Stream, 0xFF);
    EXPECT_EQ(elements[3].Type, D3DDECLTYPE_UNUSED);
    EXPECT_EQ(Error(), 0);
}

TEST_F(RenderTest, TextThatDoesNotAssembleReports7707AndLeavesTheSlotEmpty) {
    CreateVertexShaderFromFile(4, WriteFile("bad.vsh", "vs_1_1\nnot an instruction\n").c_str());
    // A file that is found but does not assemble gives the same code as a missing one.
    EXPECT_EQ(Error(), 7707);
    EXPECT_EQ(VertexShaderExist(4), 0);
}

TEST_F(RenderTest, ASlotWithoutADeclarationCannotBePutOnAnObject) {
    MakeObjectCube(1, 1);
    CreateVertexShaderFromFile(5, WriteFile("flat.vsh", kFlatShader).c_str());
    // Loading needs no declaration; the refusal comes only when the shader is put on an object.
    ASSERT_EQ(Error(), 0);
    EXPECT_EQ(VertexShaderExist(5), 1);
    SetVertexShaderOn(1, 5);
    EXPECT_EQ(Error(), 7708);
}

TEST_F(RenderTest, AVertexShaderDrawsTheObjectAndOffGivesItBack) {
    MakeObjectCube(1, 1);
    ColorObject(1, 0xFFFFFFFFu);
    // Taken before any shader is set, to be compared with the frame after SetVertexShaderOff.
    const uint32_t fixedFunction = Frame().At(320, 240);
    BuildPositionDeclaration(0);
    CreateVertexShaderFromFile(0, WriteFile("flat.vsh", kFlatShader).c_str());
    CreateVector4(1);
    SetVector4(1, 0.25f, 0.5f, 1.f, 1.f);
    // Vector 1 goes to register 4, the colour: 0.25, 0.5 and 1 become about 0x40, 0x80 and 0xFF in
    // the pixel.
    SetVertexShaderVector(0, 4, 1);
    CreateVector4(2);
    SetVector4(2, 0.5f, 0, 0, 0);
    // Register 5 supplies the depth. With the cube's own z, from -0.5 to 0.5, the part below 0
    // would be clipped away.
    SetVertexShaderVector(0, 5, 2);
    SetVertexShaderOn(1, 0);
    ASSERT_EQ(Error(), 0);
    // Clip space straight from the unit cube: its faces cover the middle of the screen.
    EXPECT_TRUE(Near(Frame().At(320, 240), 0xFF4080FFu)) << std::hex << Frame().At(320, 240);
    // Clip x from -0.5 to 0.5 covers pixels 160 to 480 of 640, so 470 is still inside the cube.
    EXPECT_TRUE(Near(Frame().At(320 + 150, 240), 0xFF4080FFu)) << "half the screen wide";
    // The mesh keeps its own reference: deleting the slot leaves it drawing.
    DeleteVertexShader(0);
    EXPECT_EQ(VertexShaderExist(0), 0);
    EXPECT_TRUE(Near(Frame().At(320, 240), 0xFF4080FFu));
    SetVertexShaderOff(1);
    EXPECT_EQ(Frame().At(320, 240), fixedFunction);
    EXPECT_EQ(Error(), 0);
}

TEST_F(RenderTest, APixelShaderColoursTheObject) {
    MakeObjectCube(1, 2);
    const uint32_t fixedFunction = Frame().At(320, 240);
    // The shader defines its own constant, green with full alpha, so no vector has to be set from
    // outside.
    CreatePixelShaderFromFile(2, WriteFile("green.psh", "ps_1_1\ndef c0, 0, 1, 0, 1\nmov r0, c0\n").c_str());
    ASSERT_EQ(Error(), 0);
    EXPECT_EQ(PixelShaderExist(2), 1);
    SetPixelShaderOn(1, 2);
    EXPECT_TRUE(Near(Frame().At(320, 240), 0xFF00FF00u)) << std::hex << Frame().At(320, 240);
    DeletePixelShader(2);
    EXPECT_TRUE(Near(Frame().At(320, 240), 0xFF00FF00u)) << "the mesh holds its own reference";
    SetPixelShaderOff(1);
    EXPECT_EQ(Frame().At(320, 240), fixedFunction);
}

TEST_F(RenderTest, SetObjectFvfConvertsEveryMeshAndDrawsItInItsNewSize) {
    struct Case {
        const char* name;
        DWORD fvf;
        int stride;
        bool sameColour;  // the fixed-function colour does not depend on what was gained
    };
    // The strides add up from the parts: position and normal take 12 bytes each, a colour 4 and a
    // set of texture coordinates 8. So 24 + 2 * 8 = 40 and 24 + 4 + 8 = 36.
    const Case cases[] = {
        {"texture coordinates dropped", D3DFVF_XYZ | D3DFVF_NORMAL, 24, true},
        {"a second set gained", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2, 40, true},
        {"a colour gained", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, 36, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeObjectCube(1, 2);
        ColorObject(1, 0xFFFFFFFFu);
        const uint32_t before = Frame().At(320, 240);
        // A corner pixel the cube does not reach, to tell a drawn cube from an empty frame.
        const uint32_t background = Frame().At(5, 5);
        SetObjectFvf(1, c.fvf);
        EXPECT_EQ(Error(), 0);
        const auto* record = vantor::objects::model::FindObjectRecord(1);
        ASSERT_TRUE(record);
        for (const auto* mesh : record->meshList) {
            EXPECT_EQ(mesh->fvf, c.fvf);
            EXPECT_EQ(mesh->stride, c.stride);
            EXPECT_EQ(mesh->vertexData.size(), size_t(mesh->vertexCount) * size_t(c.stride));
            if (c.fvf & D3DFVF_DIFFUSE) {
                uint32_t gained = 0;
                // In this vertex format the diffuse colour comes right after position and normal,
                // at byte 12 + 12 = 24.
                std::memcpy(&gained, mesh->vertexData.data() + 24, 4);
                EXPECT_EQ(gained, 0xFFFFFFFFu) << "a gained colour is white";
            }
        }
        const uint32_t after = Frame().At(320, 240);
        EXPECT_NE(after, background) << "the cube is still drawn";
        if (c.sameColour) EXPECT_EQ(after, before);
        // Object 1 is made afresh for each row, so every conversion starts from the cube's
        // original layout.
        DeleteObject(1);
    }
    SetObjectFvf(2, D3DFVF_XYZ);
    EXPECT_EQ(Error(), 7008) << "no such object";
}

}  // namespace
