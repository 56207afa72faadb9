// Re-batch marks, texture slots and effect sharing.
#include "objects/model/mesh_services.h"
#include "tests/objects/model/model_test_support.h"

namespace model_test {
namespace {

using namespace vantor::objects::model;

// A texture that only counts its references.
struct CountedTexture final : IDirect3DBaseTexture9 {
    // The count starts at 1 for the reference its maker holds, as with a real COM object.
    ULONG count = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++count; }
    // Nothing is deleted at zero, because the texture lives on the test's stack. The count can
    // then still be read after the last release.
    ULONG Release() override { return --count; }
    HRESULT GetDevice(IDirect3DDevice9**) override { return E_FAIL; }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetLOD(DWORD) override { return 0; }
    DWORD GetLOD() override { return 0; }
    DWORD GetLevelCount() override { return 1; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return S_OK; }
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return D3DTEXF_NONE; }
    void GenerateMipSubLevels() override {}
};

TEST_F(ModelTest, SlotsGrowAndCopyWithoutSharingWhatTheyOwn) {
    MeshRecord a, b;
    // The argument is the highest slot index needed, so 2 gives three slots. A smaller index later
    // on does not shrink the list.
    EXPECT_TRUE(GrowTextureSlots(&a, 2));
    EXPECT_EQ(a.textures.size(), 3u);
    a.textures[1].image = 7;
    a.textures[2].name = "rock.png";
    CountedTexture extra;
    // Attach takes over the existing reference without adding one, so the count is still 1 until
    // the slots are copied.
    a.textures[2].extraTexture.Attach(&extra);
    EXPECT_TRUE(GrowTextureSlots(&a, 1));
    EXPECT_EQ(a.textures.size(), 3u);
    GrowTextureSlots(&b, 0);
    CopyMeshTextures(&b, &a);
    EXPECT_EQ(b.textures.size(), 3u);
    EXPECT_EQ(b.textures[1].image, 7);
    EXPECT_EQ(b.textures[2].name, "rock.png");
    // Each copy holds a reference of its own, released with its slot.
    EXPECT_EQ(b.textures[2].extraTexture.Get(), &extra);
    EXPECT_EQ(extra.count, 2u);
    // Copying over a filled slot must release the reference it held before; otherwise the count
    // would climb to 3.
    CopyMeshTextures(&b, &a);
    EXPECT_EQ(extra.count, 2u);
    b.textures[2].ReleaseExtra();
    EXPECT_EQ(extra.count, 1u);
    // The texture is declared after the meshes and so destroyed before them. Both slots must let
    // go here, or their destructors would call a dead object.
    a.textures[2].ReleaseExtra();
    EXPECT_EQ(extra.count, 0u);
    SetMeshTextureFilter(&b, 1, 3);
    EXPECT_EQ(b.textures[0].minification, 1);
    EXPECT_EQ(b.textures[0].mipFilter, 3);
    // A negative mode stands for the default, 2, while 4 is stored as given.
    SetMeshGhost(&b, 1, -1);
    EXPECT_EQ(b.ghostMode, 2);
    SetMeshGhost(&b, 1, 4);
    EXPECT_EQ(b.ghostMode, 4);
}

TEST_F(ModelTest, SharedEffectsAreOwnedOnce) {
    MeshRecord a, b;
    // The address of a local stands in for an effect, since the test compares pointers and never
    // uses what they point to.
    int effect = 0;
    a.effect = &effect;
    a.effectFile = "glow.fx";
    ShareMeshEffect(&b, &a);
    EXPECT_EQ(b.effect, &effect);
    EXPECT_EQ(b.effectFile, "glow.fx");
    // Sharing marks the source as well as the receiver, so neither mesh may free the effect
    // afterwards.
    EXPECT_EQ(a.effectNotOwned, 1);
    EXPECT_EQ(b.effectNotOwned, 1);
}

TEST_F(ModelTest, RebatchMarksMoveToTheObject) {
    ObjectRecord o;
    MeshRecord m1, m2;
    m1.needsRebatch = 1;
    m2.needsRebatch = 1;
    o.meshList = {&m1, &m2};
    MarkObjectForRebatch(&o);
    // One call moves the first mark it meets to the object and stops there, so m2 keeps its mark
    // for a later call.
    EXPECT_EQ(m1.needsRebatch, 0);
    EXPECT_EQ(m2.needsRebatch, 1);
    EXPECT_EQ(o.needsRebatch, 1);
    o.meshList.clear();
    m1.poseCount = 12;
    o.meshList = {&m1};
    // The object has no animation, so the call reports false, yet it still takes the length from
    // the mesh's 12 poses.
    EXPECT_FALSE(RebindTracksAndLength(&o));
    EXPECT_EQ(o.totalFrames, 12.0f);
    // The meshes are destroyed before the object, so the list is emptied first to leave no dead
    // pointers in it.
    o.meshList.clear();
}

}  // namespace
}  // namespace model_test
