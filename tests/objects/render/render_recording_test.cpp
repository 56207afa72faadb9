// The render manager's device stream, recorded: no redundant state, one upload per node and
// frame, culled objects cost no call, and the passes in their order.
#include <map>
#include <sstream>

#include "objects/object/object_commands.h"
#include "objects/render/render_hooks.h"
#include "tests/objects/render/render_test_support.h"

namespace render_test {
namespace {

using vantor::testing::DeviceCall;

// One frame with the render manager drawing through a recording device.
std::vector<DeviceCall> RecordedFrame() {
    return DeviceCallsDuring([] { StepFrame(); });
}

// The x translation of the world matrix in a SetTransform call's text.
float WorldX(const DeviceCall& call) {
    std::istringstream in(call.arguments[1].substr(1));
    float values[16] = {};
    for (float& v : values) in >> v;
    return values[12];
}

bool IsWorld(const DeviceCall& c) { return c.method == "SetTransform" && c.arguments[0] == "256"; }
bool IsDraw(const DeviceCall& c) { return c.method == "DrawIndexedPrimitive" || c.method == "DrawPrimitive"; }

// The world x of each draw, in order.
std::vector<float> DrawOrder(const std::vector<DeviceCall>& log) {
    std::vector<float> order;
    float x = 0;
    for (const DeviceCall& c : log) {
        if (IsWorld(c)) x = WorldX(c);
        if (IsDraw(c)) order.push_back(x);
    }
    return order;
}

TEST_F(RenderTest, SpecularIsOnOnlyForMeshesItCanLight) {
    // Lit with a black specular material, lit with a white one, unlit without and with vertex
    // specular colours, lit with them.
    struct Case {
        bool lit;
        float specular;
        DWORD fvf;
        DWORD expected;
    };
    const Case cases[] = {{true, 0, kPositionNormalUv, FALSE},
                          {true, 1, kPositionNormalUv, TRUE},
                          {false, 0, kPositionNormalUv, FALSE},
                          {false, 0, kPositionNormalUv | D3DFVF_SPECULAR, TRUE},
                          {true, 0, kPositionNormalUv | D3DFVF_SPECULAR, TRUE}};
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        model::ObjectRecord* r = Cube(n, 1, -4.0f + 2.0f * float(n), 0, 0, c.fvf);
        ASSERT_TRUE(r);
        model::MeshRecord* m = MeshOf(r);
        m->lighting = c.lit ? 1 : 0;
        m->materialSet = 1;
        m->material = D3DMATERIAL9{};
        m->material.Diffuse = {1, 1, 1, 1};
        m->material.Specular = {c.specular, c.specular, c.specular, 1};
        m->material.Power = 4;
    }
    Frame();
    // The specular switch in force at each draw of pass 0, in creation order.
    std::vector<DWORD> seen;
    DWORD specular = TRUE;
    for (const DeviceCall& c : RecordedFrame()) {
        if (c.method == "SetRenderState" && c.arguments[0] == "29")
            specular = DWORD(std::stoul(c.arguments[1], nullptr, 0));
        if (IsDraw(c) && seen.size() < std::size(cases)) seen.push_back(specular);
    }
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], cases[i].expected) << "case " << i;
}

TEST_F(RenderTest, NoStateIsSetAgainToTheValueItHas) {
    model::Tables().creationMode = 0;  // the three equal cubes share one node
    MakeImage(3, 0xFFFF0000, 0xFF00FF00);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Cube(1 + i, 1, -3.0f + i, 0, 0));
    Textured(Cube(4, 1, 2, 0, 0), 3);
    Frame();
    const std::vector<DeviceCall> log = RecordedFrame();
    // Each pass starts by reading the scene's ambient and fog colours; from there to its last
    // draw no state repeats a value (what follows puts the device back as the pass found it).
    std::vector<size_t> starts;
    for (size_t i = 0; i + 1 < log.size(); ++i)
        if (log[i].method == "GetRenderState" && log[i].arguments[0] == "139" &&
            log[i + 1].method == "GetRenderState" && log[i + 1].arguments[0] == "34")
            starts.push_back(i);
    ASSERT_GE(starts.size(), 3u) << "passes 0, 3 and 4";
    starts.push_back(log.size());
    int repeats = 0, checked = 0;
    for (size_t p = 0; p + 1 < starts.size(); ++p) {
        size_t lastDraw = starts[p];
        for (size_t i = starts[p]; i < starts[p + 1]; ++i)
            if (IsDraw(log[i])) lastDraw = i;
        std::map<std::string, std::string> last;
        for (size_t i = starts[p]; i < lastDraw; ++i) {
            const DeviceCall& c = log[i];
            const bool state = c.method == "SetRenderState" || c.method == "SetTextureStageState" ||
                               c.method == "SetSamplerState" || c.method == "SetMaterial" || c.method == "SetFVF" ||
                               c.method == "SetStreamSource" || c.method == "SetIndices" || c.method == "SetTexture" ||
                               IsWorld(c);
            if (!state) continue;
            ++checked;
            std::string key = c.method, value;
            for (size_t a = 0; a + 1 < c.arguments.size(); ++a) key += " " + c.arguments[a];
            if (c.method == "SetMaterial" || c.method == "SetFVF" || c.method == "SetIndices" || IsWorld(c))
                key = c.method;
            value = c.arguments.empty() ? "" : c.arguments.back();
            if (c.method == "SetStreamSource") value = c.arguments[1] + c.arguments[3];
            auto it = last.find(key);
            if (it != last.end() && it->second == value) {
                ++repeats;
                ADD_FAILURE() << "repeated " << key << " = " << value;
            }
            last[key] = value;
        }
    }
    EXPECT_GT(checked, 50);
    EXPECT_EQ(repeats, 0);
    // Between the three equal cubes only their world matrices change.
    std::vector<std::string> between;
    int draws = 0;
    for (const DeviceCall& c : log) {
        if (IsDraw(c) && ++draws == 3) break;
        if (draws >= 1 && !IsDraw(c)) between.push_back(c.method);
    }
    EXPECT_EQ(between, (std::vector<std::string>{"SetTransform", "SetTransform"}));
}

TEST_F(RenderTest, SharedNodesAreUploadedOncePerFrame) {
    model::Tables().creationMode = 0;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Cube(1 + i, 1, -2.0f + 2 * i, 0, 0));
    Frame();
    EXPECT_EQ(vantor::objects::render::VertexNodeCount(), 1);
    for (int frame = 0; frame < 3; ++frame) {
        for (int i = 1; i <= 3; ++i) model::MarkVerticesChanged(*MeshOf(model::FindObjectRecord(i)));
        vantor::testing::ResetVertexNodeLocks();
        Frame();
        EXPECT_EQ(vantor::testing::VertexNodeLocks(), 1) << frame;
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(MeshOf(model::FindObjectRecord(i))->verticesChanged, 0);
    }
    vantor::testing::ResetVertexNodeLocks();
    Frame();
    EXPECT_EQ(vantor::testing::VertexNodeLocks(), 0) << "nothing changed, nothing uploaded";
}

// A shared node is locked from the first changed mesh to the end of what it holds: the
// meshes before it are not sent again.
TEST_F(RenderTest, AnUploadSendsTheNodeFromTheFirstChangedMeshOn) {
    for (int i = 1; i <= 3; ++i) vantor::objects::object::DeleteObjectRecord(i);
    model::Tables().creationMode = 0;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Cube(1 + i, 1, -2.0f + 2 * i, 0, 0));
    Frame();
    ASSERT_EQ(vantor::objects::render::VertexNodeCount(), 1);
    auto bytes = [](int object) {
        const model::MeshRecord* mesh = MeshOf(model::FindObjectRecord(object));
        return static_cast<unsigned long long>(mesh->vertexCount) * unsigned(mesh->stride);
    };
    struct Case {
        std::vector<int> changed;
        unsigned long long expected;
    };
    const Case cases[] = {{{3}, bytes(3)}, {{2}, bytes(2) + bytes(3)}, {{1, 3}, bytes(1) + bytes(2) + bytes(3)}};
    for (const Case& c : cases) {
        for (int i : c.changed) model::MarkVerticesChanged(*MeshOf(model::FindObjectRecord(i)));
        vantor::testing::ResetVertexNodeLocks();
        Frame();
        EXPECT_EQ(vantor::testing::VertexNodeLocks(), 1) << c.changed[0];
        EXPECT_EQ(vantor::testing::VertexNodeLockedBytes(), c.expected) << c.changed[0];
    }
}

TEST_F(RenderTest, CulledObjectsMakeNoDeviceCall) {
    ASSERT_TRUE(Cube(1, 1, 0, 0, 0));
    Frame();
    const std::vector<DeviceCall> alone = RecordedFrame();
    ASSERT_TRUE(Cube(2, 1, 0, 0, -40));
    ASSERT_TRUE(Cube(3, 1, 500, 0, 0));
    Frame();
    const std::vector<DeviceCall> withCulled = RecordedFrame();
    ASSERT_EQ(withCulled.size(), alone.size());
    for (size_t i = 0; i < alone.size(); ++i) EXPECT_EQ(withCulled[i].method, alone[i].method) << i;
}

TEST_F(RenderTest, PassesDrawOpaqueThenTransparentFarToNearThenLocked) {
    auto transparent = [](model::ObjectRecord* r) {
        r->transparent = 1;
        model::UpdateAnyTransparencyFlag(r);
        MeshOf(r)->transparency = 1;
    };
    model::ObjectRecord* locked = Cube(1, 1, 4, 0, 5);
    transparent(Cube(2, 1, 2, 0, -2));
    model::ObjectRecord* opaque = Cube(3, 1, -3, 0, 0);
    transparent(Cube(4, 1, 1, 0, 6));
    ASSERT_TRUE(locked && opaque);
    locked->locked = 1;
    model::UpdateAnyTransparencyFlag(locked);
    Frame();
    EXPECT_EQ(DrawOrder(RecordedFrame()), (std::vector<float>{-3, 1, 2, 4}));
}

TEST_F(RenderTest, DrawOrderFollowsTheFirstImageAndThenCreation) {
    for (int image : {7, 3, 5}) MakeImage(image, 0xFF000000u | DWORD(image), 0xFF000000u | DWORD(image));
    const int images[] = {7, 3, 5, 3};
    for (int i = 0; i < 4; ++i) Textured(Cube(1 + i, 1, float(i), 0, 0), images[i]);
    // An instance is placed by its source's first mesh.
    ASSERT_TRUE(model::NewInstance(9, model::FindObjectRecord(3)));
    model::SetObjectPosition(model::FindObjectRecord(9), 9, 0, 0);
    Frame();
    EXPECT_EQ(DrawOrder(RecordedFrame()), (std::vector<float>{1, 3, 2, 9, 0}));
}

TEST_F(RenderTest, ANewKindOfMeshCompilesNoProgramInItsFirstFrame) {
    MakeImage(3, 0xFFFF0000, 0xFF00FF00);
    Frame();
    // Textured before it is finished, as a loader's meshes are; then drawn for the first time.
    model::ObjectRecord* r = model::NewObject(1, "box");
    ASSERT_TRUE(r);
    ASSERT_TRUE(model::BuildBoxMesh(true, r->root->mesh, -1, -1, -1, 1, 1, 1, kPositionNormalUv, kWhite));
    r->root->mesh->textures.assign(1, model::TextureSlot{});
    model::TextureSlot& t = r->root->mesh->textures[0];
    t.image = 3;
    t.texture = vantor::core::GetImageLinks().getImageTexture(3);
    t.colourOperation = D3DTOP_MODULATE;
    t.colourArgument1 = D3DTA_TEXTURE;
    t.colourArgument2 = D3DTA_DIFFUSE;
    ASSERT_TRUE(vantor::objects::object::FinishNewObject(1, 1));
    const int before = vantor::testing::ProgramCompileCount();
    const FramePixels f = Frame();
    EXPECT_EQ(vantor::testing::ProgramCompileCount(), before);
    EXPECT_FALSE(Near(f.At(320, 240), f.At(5, 5), 20)) << "and it is drawn";
    EXPECT_EQ(vantor::testing::DrawCallCount() > 0, true);
}

// A command that gives a made object's meshes a new kind compiles nothing itself: the next frame
// makes the programs it needs before it draws (and draws the object), the frames after compile
// nothing.
TEST_F(RenderTest, AppearanceCommandsCompileNothingAndTheirNextFrameAll) {
    MakeImage(3, 0xFFFF0000, 0xFF00FF00);
    const std::pair<const char*, void (*)()> changes[] = {
        {"TextureObject", [] { TextureObject(1, 3); }},
        {"TextureObject stage 1", [] { TextureObject(1, 1, 3); }},
        {"SetDetailMappingOn", [] { SetDetailMappingOn(1, 3); }},
        {"SetObjectLight", [] { SetObjectLight(1, 0); }},
        {"SetObjectFog", [] { SetObjectFog(1, 0); }},
        {"SetObjectTransparency", [] { SetObjectTransparency(1, 1); }},
    };
    for (const auto& [name, change] : changes) {
        MakeObjectCube(1, 2);
        Frame();
        const int before = vantor::testing::ProgramCompileCount();
        change();
        EXPECT_EQ(vantor::testing::ProgramCompileCount(), before) << name << ": in the command";
        const FramePixels first = Frame();
        EXPECT_FALSE(Near(first.At(320, 240), first.At(5, 5), 20)) << name << ": drawn in the next frame";
        const int made = vantor::testing::ProgramCompileCount();
        const FramePixels f = Frame();
        EXPECT_EQ(vantor::testing::ProgramCompileCount(), made) << name << ": in the frame after";
        EXPECT_EQ(f.At(320, 240), first.At(320, 240)) << name;
        DeleteObject(1);
    }
    EXPECT_EQ(Error(), 0);
}

}  // namespace
}  // namespace render_test
