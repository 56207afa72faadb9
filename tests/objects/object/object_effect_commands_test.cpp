// The effect commands and the effect library's semantic binding: loads and their errors, the
// checklists of parameters and compiler messages, constants taken from the engine's binding,
// and the values the engine sets for a mesh.
#include <cmath>
#include <cstdio>
#include <string>

#include "objects/effects/special_effect.h"
#include "objects/model/tables.h"
#include "objects/object/object_commands.h"
#include "objects/object/object_library.h"
#include "scene/maths/maths_commands.h"
#include "tests/objects/render/render_test_support.h"

namespace {

using render_test::RenderTest;
namespace effects = vantor::objects::effects;

// Binary mode keeps line ends as given, so the "\r\n" in the bad effect below reaches the file
// unchanged. Writing the same name again replaces the earlier file, and the returned path can go
// straight to LoadEffect.
std::string WriteFile(const char* name, const std::string& text) {
    std::string path = ::testing::TempDir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return path;
}

// Declaration order matters: the query test matches its rows to these parameters by index, so a
// parameter added in the middle shifts the later rows. LightDir is bound through an annotation
// instead of a semantic, and Bones has two elements, fewer than the three bones of the mesh that
// is later applied to it.
constexpr const char* kSemanticsEffect = R"(
float4x4 World : WORLD;
float4x4 View : View;
float4x4 Projection : PROJECTION;
float4x4 Wvp : WorldViewProjection;
float4x4 WorldInv : WorldInverse;
float4 Eye : CameraPosition;
float4 LightDir < string UIObject = "directionalight"; >;
float Time : TIME;
float Plain = 2;
float4x4 Bones[2] : BoneMatrixPalette;
string XFile = "box.x";
technique T { pass P { ZEnable = true; } }
)";

CoreRecord& Core() { return *vantor::objects::object::GetObjectLibraryCore(); }

// Returned as a std::string so that EXPECT_EQ compares characters. The index must lie below
// checklistCount, which is why the tests assert the count before they read rows.
std::string Row(int i) { return Core().checklist[i].string; }

TEST_F(RenderTest, LoadEffectReportsItsErrorsAndKeepsNoFailedLoad) {
    const std::string good = WriteFile("semantics.fx", kSemanticsEffect);
    const std::string bad = WriteFile(
        "bad.fx", "float4 a;\ntechnique T { pass P { VertexShader = compile vs_2_0 Missing(); } }\r\n");
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain function pointer. Each row is handed both
        // paths and leaves unnamed what it does not use; a lambda that captured something would
        // not compile here.
        void (*call)(const std::string&, const std::string&);
        int error;
    };
    // A number out of range (0 or 65536) gives 7721, a number in range that holds no effect gives
    // 7722, and a file that cannot be found gives 105. Even the plain question EffectExist(0)
    // stores 7721 besides returning 0.
    const Case cases[] = {
        {"number 0", [](auto& g, auto&) { LoadEffect(g.c_str(), 0, 0); }, 7721},
        {"number 65536", [](auto& g, auto&) { LoadEffect(g.c_str(), 65536, 0); }, 7721},
        {"missing file", [](auto&, auto&) { LoadEffect("/no/such/file.fx", 2, 0); }, 105},
        {"exist 0", [](auto&, auto&) { EXPECT_EQ(EffectExist(0), 0); }, 7721},
        {"constant of a missing effect", [](auto&, auto&) { SetEffectConstantFloat(9, "Plain", 1); }, 7722},
        {"delete a missing effect", [](auto&, auto&) { DeleteEffect(9); }, 7722},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, because neighbouring rows expect the same code: a 7721 left by the
        // first would otherwise let the second pass without storing anything.
        Error() = 0;
        c.call(good, bad);
        EXPECT_EQ(Error(), c.error);
    }
    // A file that does not compile is not kept; its messages are listed without their place.
    Error() = 0;
    LoadEffect(bad.c_str(), 3, 0);
    EXPECT_EQ(EffectExist(3), 0);
    // The messages can still be listed although number 3 holds no effect, so they are kept apart
    // from the effect table.
    PerformChecklistForEffectErrors();
    ASSERT_EQ(Core().checklistCount, 1);
    EXPECT_EQ(Row(0), "'Missing': entry point not found");
    EXPECT_EQ(Core().checklistPresent, 1);
    LoadEffect(good.c_str(), 3, 0);
    EXPECT_EQ(EffectExist(3), 1);
    // A number in use is refused with 7723, even for the same file; it has to be freed with
    // DeleteEffect first. The load just above shows that the failed one left number 3 free.
    LoadEffect(good.c_str(), 3, 0);
    EXPECT_EQ(Error(), 7723);
    DeleteEffect(3);
    EXPECT_EQ(EffectExist(3), 0);
}

TEST_F(RenderTest, ObjectEffectQueryListsParametersAndWhatTheEngineSets) {
    LoadEffect(WriteFile("semantics.fx", kSemanticsEffect).c_str(), 1, 0);
    ASSERT_EQ(Error(), 0);
    ObjectEffectQuery(1);
    ASSERT_EQ(Core().checklistCount, 11);
    struct Expect {
        const char* name;
        // These are compared with valueA to valueD of a checklist row, in this order.
        int kind, engine, parameterClass, type;
    };
    // The kind is 5 for matrices, 4 for vectors, 3 for float scalars and 0 for the string. Bones
    // is an array but takes a single row of kind 5. Plain alone has engine 0; XFile counts as the
    // engine's although it carries no semantic.
    const Expect rows[] = {
        {"World", 5, 1, D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT},
        {"View", 5, 1, D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT},
        {"Projection", 5, 1, D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT},
        {"Wvp", 5, 1, D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT},
        {"WorldInv", 5, 1, D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT},
        {"Eye", 4, 1, D3DXPC_VECTOR, D3DXPT_FLOAT},
        {"LightDir", 4, 1, D3DXPC_VECTOR, D3DXPT_FLOAT},
        {"Time", 3, 1, D3DXPC_SCALAR, D3DXPT_FLOAT},
        {"Plain", 3, 0, D3DXPC_SCALAR, D3DXPT_FLOAT},
        {"Bones", 5, 1, D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT},
        {"XFile", 0, 1, D3DXPC_OBJECT, D3DXPT_STRING},
    };
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(rows[i].name);
        const ChecklistEntry& row = Core().checklist[i];
        EXPECT_EQ(Row(i), rows[i].name);
        EXPECT_EQ(row.valueA, rows[i].kind);
        EXPECT_EQ(row.valueB, rows[i].engine);
        EXPECT_EQ(row.valueC, rows[i].parameterClass);
        EXPECT_EQ(row.valueD, rows[i].type);
    }
    // A constant set by command is the program's from then on.
    SetEffectConstantFloat(1, "Time", 4.f);
    // The checklist holds the result of the last query, so it must be filled again before the
    // change can be seen. Row 7 is Time, the eighth parameter declared.
    ObjectEffectQuery(1);
    EXPECT_EQ(Core().checklist[7].valueB, 0);
}

TEST_F(RenderTest, ConstantAndTechniqueCommandsReachTheEffect) {
    LoadEffect(WriteFile("constants.fx", R"(
float4 Tint = {0, 0, 0, 0};
float4x4 Shape;
int Count = 1;
bool Enabled = false;
float4x4 World : WORLD;
technique First { pass P { ZEnable = true; } }
technique Second { pass P { ZEnable = false; } }
)")
                   .c_str(),
               1, 0);
    ASSERT_EQ(Error(), 0);
    // Vector 1 and matrix 2 are numbers of the maths commands, separate from effect number 1. The
    // constant commands take such a number as their last argument, not the values themselves.
    CreateVector4(1);
    SetVector4(1, 1, 2, 3, 4);
    CreateMatrix4(2);
    TranslateMatrix(2, 5, 6, 7);
    SetEffectConstantVector(1, "Tint", 1);
    SetEffectConstantMatrix(1, "Shape", 2);
    SetEffectConstantInt(1, "Count", 9);
    SetEffectConstantBool(1, "Enabled", 1);
    SetEffectConstantMatrix(1, "World", 2);  // a bound one becomes the program's
    SetEffectTechnique(1, "Second");
    SetEffectTechnique(1, "Missing");  // an unknown name keeps the technique
    // An unknown constant name is passed over without an error, unlike an unknown effect number,
    // which stores 7722.
    SetEffectConstantFloat(1, "Missing", 1.f);
    EXPECT_EQ(Error(), 0);

    // The values are read back from the D3DX effect itself, so the checks show that they arrived
    // there. The expected ones differ from the initial values in the file (Count starts at 1,
    // Enabled at false), so a command that did nothing would fail.
    auto* effect = static_cast<effects::SpecialEffect*>(vantor::objects::model::Tables().effects.Get(1)->effect);
    ID3DXEffect* fx = effect->Effect();
    D3DXVECTOR4 v;
    fx->GetVector("Tint", &v);
    EXPECT_EQ(v, D3DXVECTOR4(1, 2, 3, 4));
    D3DXMATRIX m;
    fx->GetMatrix("Shape", &m);
    EXPECT_EQ(m, GetMatrix(2));
    INT count = 0;
    fx->GetInt("Count", &count);
    EXPECT_EQ(count, 9);
    BOOL enabled = FALSE;
    fx->GetBool("Enabled", &enabled);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(fx->GetCurrentTechnique(), fx->GetTechniqueByName("Second"));
    ObjectEffectQuery(1);
    EXPECT_EQ(Core().checklist[4].valueB, 0) << "World is no longer set by the engine";
}

TEST_F(RenderTest, BoundParametersTakeTheDeviceMatricesLightCameraTimeAndBones) {
    effects::SetEffectDevice(Device());
    // A fixed clock makes Time predictable: 2500 milliseconds become 2.5 seconds. The clock is set
    // for the library and not for this effect, so it is taken out again at the end of the test.
    effects::SetEffectClock([] { return 2500u; });
    effects::SpecialEffect effect;
    ASSERT_TRUE(effect.Load(WriteFile("semantics.fx", kSemanticsEffect), false, false)) << effects::LastEffectErrors();
    EXPECT_TRUE(effect.usesBonePalette);

    D3DXMATRIX world, view, projection;
    D3DXMatrixTranslation(&world, 1, 2, 3);
    D3DXMatrixTranslation(&view, 0, 0, 10);  // the camera at (0, 0, -10)
    D3DXMatrixPerspectiveFovLH(&projection, 1.f, 1.f, 1.f, 100.f);
    Device()->SetTransform(D3DTS_WORLD, &world);
    Device()->SetTransform(D3DTS_VIEW, &view);
    Device()->SetTransform(D3DTS_PROJECTION, &projection);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    // Length 2 on purpose: only a normalised copy reads back as (0, -1, 0).
    light.Direction = {0, -2, 0};
    Device()->SetLight(0, &light);

    vantor::objects::model::MeshRecord mesh;
    D3DXMATRIX frames[3];
    mesh.bones.resize(3);
    // With identity offsets each palette matrix is just its frame's matrix. The frames are shifted
    // by 1, 2 and 3 along x, so element 1 of Bones must show 2 in _41. The mesh holds pointers to
    // the local frames, which must outlive the update.
    for (int i = 0; i < 3; ++i) {
        D3DXMatrixIdentity(&mesh.bones[size_t(i)].offset);
        D3DXMatrixTranslation(&frames[i], float(i + 1), 0, 0);
        mesh.boneMatrices.push_back(&frames[i]);
    }
    mesh.boneCount = 3;  // more bones than the parameter has room for
    // Transforms, light 0, clock and bones are all set by now, because the update reads their
    // current state; a later change needs another call.
    effect.UpdateParameters(&mesh);

    ID3DXEffect* fx = effect.Effect();
    D3DXMATRIX got, expected;
    fx->GetMatrix("World", &got);
    EXPECT_EQ(got, world);
    fx->GetMatrix("Wvp", &got);
    // D3DX multiplies row vectors from the left, hence world, then view, then projection. The
    // product is compared with a tolerance, since rounding may depend on how it is computed.
    D3DXMatrixMultiply(&expected, &world, &view);
    D3DXMatrixMultiply(&expected, &expected, &projection);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.m[r][c], expected.m[r][c], 1e-5f);
    fx->GetMatrix("WorldInv", &got);
    EXPECT_EQ(got._41, -1.f);
    D3DXVECTOR4 v;
    fx->GetVector("Eye", &v);
    // The view shifts by +10 along z, so its inverse puts the eye at z -10. A position has w 1,
    // while the light's direction below has w 0.
    EXPECT_EQ(v, D3DXVECTOR4(0, 0, -10, 1));
    fx->GetVector("LightDir", &v);
    EXPECT_EQ(v, D3DXVECTOR4(0, -1, 0, 0)) << "normalised";
    float time = 0;
    fx->GetFloat("Time", &time);
    EXPECT_EQ(time, 2.5f);
    fx->GetMatrix(fx->GetParameterElement("Bones", 1), &got);
    EXPECT_EQ(got._41, 2.f) << "the second bone's frame";

    // Transposed, the matrices are set as their transposes.
    effect.transpose = true;
    // The flag acts when values are set, so the parameters must be updated again. World's x shift
    // of 1 then moves from _41 to _14.
    effect.UpdateParameters(&mesh);
    fx->GetMatrix("World", &got);
    EXPECT_EQ(got._14, 1.f);
    effects::SetEffectClock(nullptr);
}

TEST(EffectErrorLines, SplitOnEveryLineEndAndStayWithinTheText) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    // "\r\n" counts as one line end, but "\n\n" as two, which yields empty lines. An end at the
    // very end of the text opens no further line, a last line without an end is still kept, and an
    // empty text has no lines.
    const Case cases[] = {
        {"a\nb\n", {"a", "b"}},   {"a\r\nb", {"a", "b"}}, {"a\rb\r", {"a", "b"}},
        {"\n\nc", {"", "", "c"}}, {"only", {"only"}},     {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(effects::EffectErrorLines(c.text), c.lines);
    }
}

}  // namespace
