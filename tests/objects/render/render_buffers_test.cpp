// The shared buffers: packing, the 16-bit node limit, release and re-adding of sharers, the
// clean-up after a failed buffer; and the reads and counts that once went past their data.
#include <algorithm>

#include "media2d/image/image_commands.h"
#include "objects/model/mesh_data.h"
#include "objects/model/mesh_services.h"
#include "objects/object/object_file_commands.h"
#include "objects/object/object_library.h"
#include "objects/render/drawing.h"
#include "objects/render/render_hooks.h"
#include "objects/render/render_manager.h"
#include "tests/objects/render/render_test_support.h"

namespace render_test {
namespace {

using vantor::objects::render::BufferSlot;
using vantor::objects::render::SlotOf;

TEST_F(RenderTest, MeshesOfOneFormatShareANodeUntilOneLeaves) {
    model::Tables().creationMode = 0;
    model::ObjectRecord* a = Cube(1, 1, -1, 0, 0);
    model::ObjectRecord* b = Cube(2, 1, 1, 0, 0);
    ASSERT_TRUE(a && b);
    Frame();
    const BufferSlot* sa = SlotOf(MeshOf(a));
    const BufferSlot* sb = SlotOf(MeshOf(b));
    ASSERT_TRUE(sa && sb);
    EXPECT_EQ(sa->vertexNode, sb->vertexNode);
    EXPECT_EQ(sa->indexNode, sb->indexNode);
    EXPECT_EQ(sb->baseVertex, 24) << "after the first cube's 24 vertices";
    EXPECT_EQ(sb->startVertex, 0);
    EXPECT_EQ(sb->startIndex, 36);
    EXPECT_EQ(vantor::objects::render::VertexNodeCount(), 1);
    // The first leaves: its node goes whole, and the second is placed again in a fresh one.
    vantor::objects::object::DeleteObjectRecord(1);
    const BufferSlot* again = SlotOf(MeshOf(b));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->baseVertex, 0);
    EXPECT_EQ(vantor::objects::render::VertexNodeCount(), 1);
    EXPECT_EQ(MeshOf(b)->needsReadding, 0);
    EXPECT_TRUE(Near(Frame().At(320 + 41, 240), kWhite)) << "still drawn";
}

// Vertex buffers the device is asked for while `run` runs.
template <typename Run>
int VertexBuffersMadeDuring(Run run) {
    const std::vector<vantor::testing::DeviceCall> log = DeviceCallsDuring(run);
    return int(std::count_if(log.begin(), log.end(), [](const auto& c) { return c.method == "CreateVertexBuffer"; }));
}

int gCallbackSawPlaced = -1;
void NoteWhetherFiveIsPlaced(int, int) { gCallbackSawPlaced = SlotOf(MeshOf(model::FindObjectRecord(5))) ? 1 : 0; }

// Deleting many objects of one shared node places the survivors again once, not after each
// deletion: with a node made per deletion, clearing thousands of shared objects took minutes.
TEST_F(RenderTest, ARunOfDeletionsPlacesTheSharersThatStayOnce) {
    vantor::objects::object::DestroyAllObjects();
    model::Tables().creationMode = 0;
    for (int n = 1; n <= 6; ++n) ASSERT_TRUE(Cube(n, 1, n == 6 ? 1.0f : -1.0f, 0, 0));
    Frame();
    ASSERT_EQ(vantor::objects::render::VertexNodeCount(), 1);
    // 1-4 go; 5 and 6 stay and share one fresh node.
    EXPECT_EQ(VertexBuffersMadeDuring([] { DeleteObjects(1, 4); }), 1);
    ASSERT_TRUE(SlotOf(MeshOf(model::FindObjectRecord(5))) && SlotOf(MeshOf(model::FindObjectRecord(6))));
    EXPECT_EQ(SlotOf(MeshOf(model::FindObjectRecord(5)))->vertexNode,
              SlotOf(MeshOf(model::FindObjectRecord(6)))->vertexNode);
    EXPECT_TRUE(Near(Frame().At(320 + 41, 240), kWhite)) << "a survivor is still drawn";
    // A delete callback sees the others placed, as after a single deletion.
    for (int n = 1; n <= 4; ++n) ASSERT_TRUE(Cube(n, 1, -1, 0, 0));
    Frame();
    AddObjectDeleteCallback(3, NoteWhetherFiveIsPlaced, 0);
    DeleteObjects(1, 4);
    EXPECT_EQ(gCallbackSawPlaced, 1);
    // When everything goes, nothing is placed again.
    EXPECT_EQ(VertexBuffersMadeDuring([] { vantor::objects::object::DestroyAllObjects(); }), 0);
    EXPECT_EQ(vantor::objects::render::VertexNodeCount(), 0);
}

TEST_F(RenderTest, IndexedMeshesGoOnlyIntoNodesA16BitIndexReaches) {
    model::Tables().creationMode = 0;
    // An unindexed mesh larger than a 16-bit node comes first, in a node of its own size.
    model::ObjectRecord* big = model::NewObject(1, "points");
    ASSERT_TRUE(big);
    ASSERT_TRUE(model::SetupMesh(big->root->mesh, 0x002, 70000, 0));
    big->root->mesh->primitiveType = D3DPT_POINTLIST;
    big->root->mesh->drawVertexCount = 70000;
    big->root->mesh->drawPrimitiveCount = 70000;
    ASSERT_TRUE(vantor::objects::object::FinishNewObject(1, 1));
    model::ObjectRecord* cube = Cube(2, 1);
    ASSERT_TRUE(cube);
    Frame();
    const BufferSlot* points = SlotOf(model::FindObjectRecord(1)->root->mesh);
    const BufferSlot* indexed = SlotOf(MeshOf(cube));
    ASSERT_TRUE(points && indexed);
    EXPECT_GE(points->vertexNode->capacity, 70000u);
    EXPECT_NE(indexed->vertexNode, points->vertexNode);
    EXPECT_LE(indexed->vertexNode->capacity, 65535u);
    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_EQ(points->vertexBuffer->GetDesc(&desc), D3D_OK);
    EXPECT_TRUE(desc.Usage & D3DUSAGE_POINTS) << "a point list's buffer is made for points";
}

// A mesh past a 16-bit node is drawn with 32-bit indices: only its last four vertices make the
// visible quad, and the same indices cut to 16 bits would name vertices far off screen.
TEST_F(RenderTest, AMeshPastSixteenBitIndicesDrawsThroughItsWideIndices) {
    constexpr uint32_t kGreen = 0xFF10C020;
    constexpr int kVertices = 70000;
    model::ObjectRecord* r = model::NewObject(1, "wide");
    ASSERT_TRUE(r);
    model::MeshRecord* m = MeshOf(r);
    ASSERT_TRUE(model::SetupMesh(m, kPositionNormalDiffuseUv, kVertices, 6, model::IndexWidth::k32));
    for (int v = 0; v < kVertices - 4; ++v)
        ASSERT_TRUE(model::WriteMeshVertex(m, v, 500, 500, 0, 0, 0, -1, 0xFFFF00FF, 0, 0));
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (int c = 0; c < 4; ++c)
        ASSERT_TRUE(
            model::WriteMeshVertex(m, kVertices - 4 + c, corners[c][0], corners[c][1], 0, 0, 0, -1, kGreen, 0, 0));
    const std::uint32_t first = kVertices - 4;
    m->indexData = {first, first + 1, first + 2, first, first + 2, first + 3};
    m->drawVertexCount = kVertices;
    m->drawPrimitiveCount = 2;
    ASSERT_FALSE(model::IndicesFit16(*m));
    Untextured(r);
    m->lighting = 0;
    m->culling = 0;
    ASSERT_TRUE(vantor::objects::object::FinishNewObject(1, 1));
    const FramePixels f = Frame();
    const BufferSlot* slot = SlotOf(MeshOf(model::FindObjectRecord(1)));
    ASSERT_TRUE(slot && slot->indexNode);
    EXPECT_TRUE(slot->indexNode->wide);
    EXPECT_EQ(f.At(320, 240), kGreen) << std::hex << f.At(320, 240);
    EXPECT_NE(f.At(20, 20), kGreen);
    EXPECT_EQ(Error(), 0);
}

TEST_F(RenderTest, AFailedIndexBufferLeavesNoStaleSlotAndNoUnusedNode) {
    model::ObjectRecord* r = Cube(1, 1);
    ASSERT_TRUE(r);
    Frame();
    ASSERT_TRUE(SlotOf(MeshOf(r)));
    // Placed again while it still has its slot: the new index buffer is refused.
    vantor::testing::FailNextIndexBuffer();
    EXPECT_FALSE(vantor::objects::render::AddMeshToBuffers(MeshOf(r), true));
    EXPECT_EQ(MeshOf(r)->bufferSlot, nullptr);
    EXPECT_EQ(vantor::objects::render::VertexNodeCount(), 1) << "the first placing's node only";
    // A re-batch that fails the same way leaves nothing behind.
    vantor::objects::render::MarkObjectRebatch(r);
    vantor::testing::FailNextIndexBuffer();
    Frame();
    EXPECT_EQ(MeshOf(r)->bufferSlot, nullptr);
    EXPECT_EQ(vantor::objects::render::VertexNodeCount(), 1);
    EXPECT_EQ(vantor::objects::render::IndexNodeCount(), 1);
    // And the next re-batch draws it again.
    vantor::objects::render::MarkObjectRebatch(r);
    EXPECT_TRUE(Near(Frame().At(320, 240), kWhite));
}

TEST(RenderPieces, LongUnindexedDrawsAdvanceByThePrimitiveType) {
    struct Case {
        int type;
        int advance;
    };
    for (const Case& c :
         {Case{D3DPT_TRIANGLELIST, 3 * 21845}, Case{D3DPT_TRIANGLESTRIP, 21845}, Case{D3DPT_TRIANGLEFAN, 21845},
          Case{D3DPT_LINELIST, 2 * 21845}, Case{D3DPT_LINESTRIP, 21845}, Case{D3DPT_POINTLIST, 21845}})
        EXPECT_EQ(vantor::objects::render::PieceVertexAdvance(c.type, 21845), c.advance) << c.type;
}

TEST_F(RenderTest, AnInstancesUserDataIsItsColourFactorOnlyWhenItHoldsFourBytes) {
    model::ObjectRecord* source = Cube(1, 1, 5, 0, 0);
    ASSERT_TRUE(source);
    model::ObjectRecord* instance = model::NewInstance(2, source);
    ASSERT_TRUE(instance);
    auto factors = [] {
        std::vector<std::string> set;
        for (const auto& c : DeviceCallsDuring([] { StepFrame(); }))
            if (c.method == "SetRenderState" && c.arguments[0] == std::to_string(D3DRS_TEXTUREFACTOR))
                set.push_back(c.arguments[1]);
        return set;
    };
    instance->userData = {1, 2};
    EXPECT_TRUE(factors().empty());
    instance->userData = {0x44, 0x33, 0x22, 0x11};
    // Set for its draw (and put back when the pass ends).
    const std::vector<std::string> set = factors();
    ASSERT_FALSE(set.empty());
    EXPECT_EQ(set.front(), std::to_string(0x11223344));
}

TEST_F(RenderTest, ADeletedImageLeavesNoTextureInAnyMesh) {
    MakeImage(5, 0xFFFF0000, 0xFFFF0000);
    model::ObjectRecord* r = Cube(1, 4);
    ASSERT_TRUE(r);
    Textured(r, 5);
    auto* group = &MeshOf(r)->materialGroups.emplace_back();
    group->texture = MeshOf(r)->textures[0].texture;
    EXPECT_TRUE(Near(Frame().At(320, 240), 0xFFFF0000, 8));
    DeleteImage(5);
    EXPECT_EQ(MeshOf(r)->textures[0].texture, nullptr);
    EXPECT_EQ(MeshOf(r)->materialGroups[0].texture, nullptr);
    MeshOf(r)->materialGroups.clear();
    Frame();
    EXPECT_EQ(Error(), 0);
}

TEST_F(RenderTest, SharedDeclarationsLiveAsLongAsAMeshHoldsThem) {
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          D3DDECL_END()};
    auto a = std::make_unique<model::MeshRecord>();
    auto b = std::make_unique<model::MeshRecord>();
    ASSERT_EQ(Device()->CreateVertexDeclaration(elements, a->declarationObject.Put()), D3D_OK);
    IDirect3DVertexDeclaration9* declaration = a->declarationObject.Get();
    declaration->AddRef();  // the test's own
    model::CopyMeshEffect(b.get(), a.get());
    EXPECT_EQ(b->declarationObject, declaration);
    a.reset();
    declaration->AddRef();
    EXPECT_EQ(declaration->Release(), 2u) << "the test's and the copy's";
    b.reset();
    EXPECT_EQ(declaration->Release(), 0u) << "every mesh let go";
}

TEST_F(RenderTest, SharedShadersLiveAsLongAsAMeshHoldsThem) {
    // vs_1_1 "dcl_position v0; mov oPos, v0" and ps_1_1 "mov r0, v0".
    const DWORD vertexCode[] = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000,
                                0x00000001, 0xC00F0000, 0x90E40000, 0x0000FFFF};
    const DWORD pixelCode[] = {0xFFFF0101, 0x00000001, 0x800F0000, 0x90E40000, 0x0000FFFF};
    auto a = std::make_unique<model::MeshRecord>();
    auto b = std::make_unique<model::MeshRecord>();
    ASSERT_EQ(Device()->CreateVertexShader(vertexCode, a->vertexShader.Put()), D3D_OK);
    ASSERT_EQ(Device()->CreatePixelShader(pixelCode, a->pixelShader.Put()), D3D_OK);
    IUnknown* shaders[] = {a->vertexShader.Get(), a->pixelShader.Get()};
    for (IUnknown* shader : shaders) shader->AddRef();  // the test's own
    model::CopyMeshEffect(b.get(), a.get());
    EXPECT_EQ(b->vertexShader, a->vertexShader);
    EXPECT_EQ(b->pixelShader, a->pixelShader);
    a.reset();
    for (IUnknown* shader : shaders) {
        shader->AddRef();
        EXPECT_EQ(shader->Release(), 2u) << "the test's and the copy's";
    }
    b.reset();
    for (IUnknown* shader : shaders) EXPECT_EQ(shader->Release(), 0u) << "every mesh let go";
}

}  // namespace
}  // namespace render_test
