// The appearance and texture commands on the records: render flags and their narrowed flags,
// transparency modes, alpha on objects and instances, ghosts, colours and materials, texture
// slots and stages, coordinate edits kept in the backups, smoothing, and the cube map's
// references.
#include <cstring>

#include "objects/model/mesh_data.h"
#include "objects/object/object_commands.h"
#include "objects/object/object_library.h"
#include "objects/render/buffers.h"
#include "objects/render/mesh_settings.h"
#include "objects/render/render_manager.h"
#include "runtime/core/image_links.h"
#include "tests/objects/object/object_test_support.h"

namespace object_test {
namespace {

// Gives the mesh of the root limb only and expects the object, its root and that mesh to exist. As
// it returns a reference, a test sees later changes to the mesh without asking again.
const model::MeshRecord& Mesh(int object) { return *Record(object)->root->mesh; }

// The entry counts in floats, not bytes: with a stride of 32, vertex 1 and entry 6 give byte 32 +
// 24 = 56. The value is copied out because the buffer holds bytes, and neither index is checked.
float VertexFloat(const model::MeshRecord& m, int vertex, int entry) {
    float f;
    std::memcpy(&f, m.vertexData.data() + std::size_t(vertex) * std::size_t(m.stride) + std::size_t(entry) * 4, 4);
    return f;
}

// An object of three limbs, each with a box mesh.
void MakeThreeMeshObject(int object) {
    model::ObjectRecord* r = model::NewObjectWithFrames(object, "three", 3);
    ASSERT_TRUE(r);
    // Following child alone reaches every limb, as NewObjectWithFrames makes a chain without
    // siblings. The meshes must be filled before FinishNewObject, whose mesh count is checked
    // below.
    for (model::FrameRecord* f = r->root; f; f = f->child)
        ASSERT_TRUE(model::BuildBoxMesh(true, f->mesh, -1, -1, -1, 1, 1, 1, 0x112, model::kWhite));
    ASSERT_TRUE(vantor::objects::object::FinishNewObject(object, 1));
    ASSERT_EQ(Record(object)->meshCount, 3);
}

TEST_F(ObjectTest, RenderFlagsCountByTheirLowByte) {
    MakeObjectCube(1, 2);
    SetObject(1, 0, 0, 1);
    EXPECT_EQ(Mesh(1).wireframe, 1);
    EXPECT_EQ(Mesh(1).transparency, 0);
    EXPECT_EQ(Mesh(1).culling, 1);
    SetObjectWireframe(1, 0);
    EXPECT_EQ(Mesh(1).wireframe, 0) << "opposite senses: in SetObject a fill of 0 is wireframe";
    struct Case {
        int flag;
        BYTE set;
    };
    // A flag is on when its low byte is exactly 1. So 257 (0x101) and -255 (0xFFFFFF01) are on,
    // while 256 (low byte 0) and 2 are off.
    for (Case c : {Case{1, 1}, Case{0, 0}, Case{257, 1}, Case{256, 0}, Case{2, 0}, Case{-255, 1}}) {
        SetObjectWireframe(1, c.flag);
        SetObjectLight(1, c.flag);
        SetObjectFog(1, c.flag);
        SetObjectAmbient(1, c.flag);
        EXPECT_EQ(Mesh(1).wireframe, c.set) << c.flag;
        EXPECT_EQ(Mesh(1).lighting, c.set) << c.flag;
        EXPECT_EQ(Mesh(1).fog, c.set) << c.flag;
        EXPECT_EQ(Mesh(1).ambient, c.set) << c.flag;
    }
    // The short forms leave the rest; the filter is used whole.
    SetObjectLight(1, 1);
    // 256 has a low byte of 0, which for fill means wireframe; 257 switches transparency and
    // culling on. The filter is not narrowed but stored plus one, so 256 becomes 257.
    SetObject(1, 256, 257, 257, 256);
    EXPECT_EQ(Mesh(1).wireframe, 1);
    EXPECT_EQ(Mesh(1).transparency, 1);
    EXPECT_EQ(Mesh(1).culling, 1);
    EXPECT_EQ(Mesh(1).lighting, 1);
    EXPECT_EQ(Mesh(1).textures[0].magnification, 257);
    EXPECT_EQ(Mesh(1).textures[0].minification, 257);
    // The long form adds light, fog and ambient, all off here. Filter 1 is stored as 2 by the same
    // plus one.
    SetObject(1, 1, 0, 0, 1, 0, 0, 0);
    EXPECT_EQ(Mesh(1).lighting, 0);
    EXPECT_EQ(Mesh(1).fog, 0);
    EXPECT_EQ(Mesh(1).ambient, 0);
    EXPECT_EQ(Mesh(1).textures[0].minification, 2);
    // Culling: 0 off keeps the direction; any other value on with it.
    SetObjectCull(1, 3);
    EXPECT_EQ(Mesh(1).culling, 1);
    EXPECT_EQ(Mesh(1).cullDirection, 3);
    SetObjectCull(1, 0);
    EXPECT_EQ(Mesh(1).culling, 0);
    EXPECT_EQ(Mesh(1).cullDirection, 3);
    SetObjectCull(1, 256);
    EXPECT_EQ(Mesh(1).culling, 0) << "the direction is a flag too";
    // The cube has a single slot. Asking for stage 5 neither adds slots nor reports an error,
    // unlike the texture commands, which grow the list.
    SetObjectFilter(1, 5, 1);
    EXPECT_EQ(Mesh(1).textures.size(), 1u) << "a slot the mesh lacks is left alone";
    EXPECT_EQ(Error(), 0);
}

TEST_F(ObjectTest, TransparencyModesAndAlpha) {
    MakeObjectCube(1, 2);
    struct Case {
        int mode;
        BYTE meshTransparency;
        int alphaTest;
        BYTE transparent, surfaceLayer;
    };
    // The rows separate the settings a mode controls: the mesh blends in every mode but 0, the
    // alpha test is on in 4 and 6, the object moves to the transparent pass in 2, 3, 5 and 6, and
    // the surface layer belongs to 5 alone.
    for (Case c : {Case{0, 0, 0, 0, 0}, Case{1, 1, 0, 0, 0}, Case{2, 1, 0, 1, 0}, Case{3, 1, 0, 1, 0},
                   Case{4, 1, 207, 0, 0}, Case{5, 1, 0, 1, 1}, Case{6, 1, 207, 1, 0}}) {
        SetObjectTransparency(1, c.mode);
        EXPECT_EQ(Mesh(1).transparency, c.meshTransparency) << c.mode;
        EXPECT_EQ(Mesh(1).alphaTestMode, c.alphaTest) << c.mode;
        EXPECT_EQ(Record(1)->transparent, c.transparent) << c.mode;
        EXPECT_EQ(Record(1)->surfaceLayer, c.surfaceLayer) << c.mode;
        EXPECT_EQ(Record(1)->specialDraw, c.transparent) << c.mode;
    }
    // Alpha on an object blends its meshes in the normal pass.
    SetObjectTransparency(1, 0);
    SetObjectAlpha(1, 50);
    // 50 percent of 255 is 127.5, cut to 127 (0x7F) and placed in the top byte.
    EXPECT_EQ(Mesh(1).alphaFactor, 0x7F000000u);
    EXPECT_EQ(Mesh(1).alphaFactorOn, 1);
    EXPECT_EQ(Mesh(1).transparency, 1);
    EXPECT_EQ(Record(1)->transparent, 0);
    // Full alpha switches the factor off but does not undo the blending that the earlier call
    // switched on. A caller who wants the mesh opaque again has to set the transparency mode.
    SetObjectAlpha(1, 100);
    EXPECT_EQ(Mesh(1).alphaFactorOn, 0);
    EXPECT_EQ(Mesh(1).alphaFactor, 0x7F000000u) << "the factor itself stays";
    EXPECT_EQ(Mesh(1).transparency, 1);
    // On an instance it is the instance's own, and sends it to the transparent pass.
    ASSERT_TRUE(model::NewInstance(2, Record(1)));
    SetObjectAlpha(2, 50);
    EXPECT_EQ(Record(2)->instanceAlpha, 0x7F000000u);
    EXPECT_EQ(Record(2)->instanceAlphaOn, 1);
    EXPECT_EQ(Record(2)->transparent, 1);
    // An instance at 100 stores the full value 0xFF000000 where the object above kept its old
    // factor, and it stays in the transparent pass.
    SetObjectAlpha(2, 100);
    EXPECT_EQ(Record(2)->instanceAlpha, 0xFF000000u);
    EXPECT_EQ(Record(2)->transparent, 1);
    EXPECT_EQ(Error(), 0);
}

TEST_F(ObjectTest, GhostsLocksAndDepth) {
    MakeObjectCube(1, 2);
    // Set by hand to a value other than the start value, so that the short form can be seen to
    // leave the mode alone while the form with a mode replaces it.
    Record(1)->root->mesh->ghostMode = 4;
    GhostObjectOn(1);
    EXPECT_EQ(Mesh(1).ghost, 1);
    EXPECT_EQ(Mesh(1).ghostMode, 4);
    EXPECT_EQ(Record(1)->ghost, 1);
    EXPECT_EQ(Record(1)->specialDraw, 1);
    GhostObjectOn(1, 1);
    EXPECT_EQ(Mesh(1).ghostMode, 1);
    GhostObjectOff(1);
    EXPECT_EQ(Mesh(1).ghost, 0);
    EXPECT_EQ(Record(1)->specialDraw, 0);
    ASSERT_TRUE(model::NewInstance(2, Record(1)));
    // The instance draws the meshes of object 1, so the ghost is kept on the instance's record; on
    // the meshes it would turn object 1 into a ghost too.
    GhostObjectOn(2, 3);
    EXPECT_EQ(Record(2)->ghost, 1);
    EXPECT_EQ(Mesh(1).ghost, 0) << "an instance's ghost leaves the shared meshes";
    GhostObjectOff(2);
    EXPECT_EQ(Record(2)->ghost, 1) << "an instance is refused";
    HideObject(2);
    EXPECT_EQ(Record(2)->visible, 0);
    EXPECT_EQ(Record(1)->visible, 1) << "only the instance is hidden";
    ShowObject(2);
    EXPECT_EQ(Record(2)->visible, 1);
    LockObjectOn(1);
    EXPECT_EQ(Record(1)->locked, 1);
    EXPECT_EQ(Record(1)->specialDraw, 1);
    // Unlocking first leaves the depth switch as the only reason for the special draw checked
    // next. The byte is worked out from all reasons, so one left on would hide the effect of the
    // others.
    LockObjectOff(1);
    DisableObjectZDepth(1);
    EXPECT_EQ(Record(1)->noDepth, 1);
    EXPECT_EQ(Record(1)->specialDraw, 1);
    EnableObjectZDepth(1);
    EXPECT_EQ(Record(1)->specialDraw, 0);
    // Read and write are settings of the mesh, whereas the depth switch above is kept on the
    // object's record.
    DisableObjectZRead(1);
    DisableObjectZWrite(1);
    EXPECT_EQ(Mesh(1).depthRead, 0);
    EXPECT_EQ(Mesh(1).depthWrite, 0);
    EnableObjectZRead(1);
    EnableObjectZWrite(1);
    EXPECT_EQ(Mesh(1).depthRead, 1);
    EXPECT_EQ(Mesh(1).depthWrite, 1);
    // The slope scale comes before the bias itself. Switching the bias off also sets the bias
    // value back to 0.
    EnableObjectBias(1, 0.5f, 2);
    EXPECT_EQ(Mesh(1).depthBiasOn, 1);
    EXPECT_EQ(Mesh(1).slopeScaleBias, 0.5f);
    EXPECT_EQ(Mesh(1).depthBias, 2.0f);
    DisableObjectBias(1);
    EXPECT_EQ(Mesh(1).depthBiasOn, 0);
    EXPECT_EQ(Mesh(1).depthBias, 0.0f);
    SetObjectFov(1, -30);
    EXPECT_EQ(Record(1)->fieldOfView, -30) << "stored as given";
    SetObjectIdentityWorld(1, 257);
    EXPECT_EQ(Record(1)->identityWorld, 1);
    // ZYX is stored as order 1 and XYZ as order 0, the values BuildRotationMatrix chooses by.
    SetObjectRotationZYX(1);
    EXPECT_EQ(Record(1)->transform.rotationOrder, 1);
    SetObjectRotationXYZ(1);
    EXPECT_EQ(Record(1)->transform.rotationOrder, 0);
}

TEST_F(ObjectTest, ColoursAndMaterials) {
    MakeObjectCube(1, 2);
    // Stage 2 gives the mesh three slots, so the reset to one by ColorObject can be seen.
    TextureObject(1, 2, 0);
    ColorObject(1, 0xFF804020u);
    // This reference is read until almost the end of the test, so the commands have to change the
    // mesh in place and not put another in its stead.
    const model::MeshRecord& m = Mesh(1);
    ASSERT_EQ(m.textures.size(), 1u) << "colouring resets to one plain slot";
    EXPECT_EQ(m.textures[0].colourOperation, 2);
    EXPECT_EQ(m.materialSet, 1);
    // The bytes of 0xFF804020 after the alpha are 0x80, 0x40 and 0x20, that is 128, 64 and 32 out
    // of 255.
    EXPECT_NEAR(m.material.Diffuse.r, 128 / 255.0f, 1e-6f);
    EXPECT_NEAR(m.material.Diffuse.g, 64 / 255.0f, 1e-6f);
    EXPECT_NEAR(m.material.Diffuse.b, 32 / 255.0f, 1e-6f);
    EXPECT_EQ(m.material.Ambient.r, 1.0f);
    EXPECT_EQ(m.material.Power, 10.0f);
    // Fading sets a grey instead of scaling the colour: red was 128/255, and half of that would be
    // about 0.25, not 0.5.
    FadeObject(1, 50);
    EXPECT_NEAR(m.material.Diffuse.r, 0.5f, 1e-6f);
    EXPECT_NEAR(m.material.Ambient.g, 0.5f, 1e-6f);
    EXPECT_EQ(m.material.Specular.r, 0.0f);
    SetObjectSpecular(1, 0xFF0000FFu);
    // The alpha byte 0x80 is carried into the material too, not only the three colours.
    SetObjectEmissive(1, 0x80FF0000u);
    SetObjectAmbience(1, 0xFF00FF00u);
    SetObjectSpecularPower(1, 7.5f);
    SetObjectDiffuse(1, 0xFFFFFFFFu);
    EXPECT_EQ(m.material.Specular.b, 1.0f);
    EXPECT_NEAR(m.material.Emissive.a, 128 / 255.0f, 1e-6f);
    EXPECT_EQ(m.material.Ambient.g, 1.0f);
    EXPECT_EQ(m.material.Ambient.r, 0.0f);
    EXPECT_EQ(m.material.Power, 7.5f);
    EXPECT_EQ(m.material.Diffuse.g, 1.0f);
    // A mesh with vertex colours fades its colour words, alpha with them.
    MakeObjectPyramid(2, 2);
    FadeObject(2, 50);
    model::FvfLayout layout;
    ASSERT_TRUE(model::GetMeshVertexLayout(Mesh(2), layout));
    for (int v = 0; v < Mesh(2).vertexCount; ++v) {
        DWORD c;
        // The layout entry counts in floats, so it is multiplied by 4 to reach the colour word
        // inside the vertex.
        std::memcpy(&c, Mesh(2).vertexData.data() + v * Mesh(2).stride + layout.entry[model::kLayoutDiffuse] * 4, 4);
        // 50 percent gives 0x7F in each of the four bytes, alpha included.
        ASSERT_EQ(c, 0x7F7F7F7Fu) << v;
    }
    // An instance's diffuse colour is its own.
    ASSERT_TRUE(model::NewInstance(3, Record(1)));
    // The colour goes into the instance's user data as one raw word of four bytes; writing it to
    // the material would recolour object 1 as well.
    SetObjectDiffuse(3, 0x11223344u);
    ASSERT_EQ(Record(3)->userData.size(), 4u);
    DWORD word;
    std::memcpy(&word, Record(3)->userData.data(), 4);
    EXPECT_EQ(word, 0x11223344u);
    EXPECT_EQ(m.material.Diffuse.g, 1.0f) << "the shared mesh keeps its colour";
    // Mip-map bias on one mesh or all; an index past the list changes nothing.
    MakeThreeMeshObject(4);
    // The form with an index changes one mesh of the list, the form without it changes them all.
    // Index 7 is past the three meshes and raises no error, as the final check shows.
    SetObjectMipmapBias(4, 7, 0.5f);
    for (model::MeshRecord* mesh : Record(4)->meshList) EXPECT_EQ(mesh->mipBias, 0.0f);
    SetObjectMipmapBias(4, 1, 0.5f);
    EXPECT_EQ(Record(4)->meshList[1]->mipBias, 0.5f);
    EXPECT_EQ(Record(4)->meshList[0]->mipBias, 0.0f);
    SetObjectMipmapBias(4, 2.0f);
    for (model::MeshRecord* mesh : Record(4)->meshList) EXPECT_EQ(mesh->mipBias, 2.0f);
    // The creation mode for new objects.
    SetObjectCreationMode(0);
    EXPECT_EQ(model::Tables().creationMode, 1);
    SetObjectCreationMode(1);
    EXPECT_EQ(model::Tables().creationMode, 0);
    SetObjectCreationMode(2);
    EXPECT_EQ(model::Tables().creationMode, 0);
    // A fixed world matrix.
    const float matrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1};
    SetObjectWorldMatrix(1, matrix);
    PositionObject(1, 100, 100, 100);
    EXPECT_EQ(Record(1)->transform.world._41, 5.0f) << "no longer rebuilt";
    EXPECT_EQ(Error(), 0);
}

TEST_F(ObjectTest, TextureSlotsAndStages) {
    MakeObjectCube(1, 2);
    // Naming stage 2 on a mesh with one slot grows the list to three. The slot in between is
    // filled with start values and image 0, so no stage is left undefined.
    TextureObject(1, 2, 5);
    ASSERT_EQ(Mesh(1).textures.size(), 3u);
    EXPECT_EQ(Mesh(1).textures[2].image, 5);
    EXPECT_EQ(Mesh(1).textures[2].stage, 2);
    EXPECT_EQ(Mesh(1).textures[1].image, 0);
    EXPECT_EQ(Mesh(1).textures[1].colourOperation, model::TextureSlot().colourOperation) << "start values";
    // The form without a stage cuts the list back to one slot, and image 0 leaves that slot
    // without a texture.
    TextureObject(1, 0);
    ASSERT_EQ(Mesh(1).textures.size(), 1u);
    EXPECT_EQ(Mesh(1).textures[0].image, 0);
    EXPECT_EQ(Mesh(1).textures[0].texture, nullptr);
    // The light, detail and sphere commands all work on slot 1 and replace each other there. They
    // differ in colour operation and coordinate mode, not in the slot they use.
    SetLightMappingOn(1, 4);
    ASSERT_EQ(Mesh(1).textures.size(), 2u);
    EXPECT_EQ(Mesh(1).textures[1].colourOperation, 7);
    EXPECT_EQ(Mesh(1).textures[1].coordinateMode, 3);
    EXPECT_EQ(Mesh(1).textures[1].image, 4);
    SetDetailMappingOn(1, 4);
    EXPECT_EQ(Mesh(1).textures[1].colourOperation, 4);
    SetSphereMappingOn(1, 4);
    EXPECT_EQ(Mesh(1).textures[1].coordinateMode, 1);
    // The arguments after the object are stage, image, coordinate mode and colour operation.
    SetBlendMappingOn(1, 3, 6, 12, 26);
    ASSERT_EQ(Mesh(1).textures.size(), 4u);
    EXPECT_EQ(Mesh(1).textures[3].colourOperation, 26);
    EXPECT_EQ(Mesh(1).textures[3].coordinateMode, 12);
    EXPECT_EQ(Mesh(1).textures[3].colourArgument1, 2);
    EXPECT_EQ(Mesh(1).textures[3].colourArgument2, 1);
    // Giving a stage a new texture also resets how it is combined, so the operation 26 and mode 12
    // of the blend are gone.
    SetObjectStageTexture(1, 3, 8);
    EXPECT_EQ(Mesh(1).textures[3].colourOperation, 4);
    EXPECT_EQ(Mesh(1).textures[3].coordinateMode, 0);
    // One value serves both address directions, the other the mip filter; the slot's image is not
    // part of this call.
    SetObjectTexture(1, 3, 2);
    EXPECT_EQ(Mesh(1).textures[0].addressU, 3);
    EXPECT_EQ(Mesh(1).textures[0].addressV, 3);
    EXPECT_EQ(Mesh(1).textures[0].mipFilter, 2);
    // A stage the device does not have is refused.
    SetObjectTexture(1, 9, 1, 1);
    EXPECT_EQ(Mesh(1).textures.size(), 4u);
    EXPECT_EQ(Error(), model::kErrorTextureStageIllegal);
    Error() = 0;
    // The progress the plain form leaves.
    TextureObject(1, 0);
    EXPECT_EQ(GetCoreRecord()->lastLoadingStep, 12002);
    TextureObject(1, 1, 0);
    EXPECT_EQ(GetCoreRecord()->lastLoadingStep, 11023);
    EXPECT_EQ(Error(), 0);
}

TEST_F(ObjectTest, CoordinateEditsStayInTheBackups) {
    MakeObjectCube(1, 2);
    model::FvfLayout layout;
    ASSERT_TRUE(model::GetMeshVertexLayout(Mesh(1), layout));
    const int u = layout.entry[model::kLayoutU], v = layout.entry[model::kLayoutV];
    // Read before the first edit, because every expected value below is worked out from these two.
    const float u0 = VertexFloat(Mesh(1), 1, u), v0 = VertexFloat(Mesh(1), 1, v);
    ScrollObjectTexture(1, 0.25f, -1);
    EXPECT_FLOAT_EQ(VertexFloat(Mesh(1), 1, u), u0 + 0.25f);
    EXPECT_FLOAT_EQ(VertexFloat(Mesh(1), 1, v), v0 - 1);
    ScaleObjectTexture(1, 2, 3);
    // The edits build on each other: the scale also applies to the 0.25 scrolled before.
    EXPECT_FLOAT_EQ(VertexFloat(Mesh(1), 1, u), (u0 + 0.25f) * 2);
    EXPECT_EQ(Mesh(1).vertexBackup, Mesh(1).vertexData) << "animation starts from the edited vertices";
    EXPECT_EQ(Mesh(1).verticesChanged, 1);
    // A set the format does not have is left, but still marked changed.
    const std::vector<std::uint8_t> before = Mesh(1).vertexData;
    // Cleared so that the mark found afterwards can only come from the next call.
    Record(1)->root->mesh->verticesChanged = 0;
    ScaleObjectTexture(1, 1, 5, 5);
    EXPECT_EQ(Mesh(1).vertexData, before);
    EXPECT_EQ(Mesh(1).verticesChanged, 1);
    // The stage form scrolls the set it names.
    ScrollObjectTexture(1, 0, 1, 0);
    EXPECT_FLOAT_EQ(VertexFloat(Mesh(1), 1, u), (u0 + 0.25f) * 2 + 1);
}

TEST_F(ObjectTest, SmoothingAveragesNormalsAtSharedCorners) {
    MakeObjectCube(1, 2);
    model::FvfLayout layout;
    ASSERT_TRUE(model::GetMeshVertexLayout(Mesh(1), layout));
    const int n = layout.entry[model::kLayoutNormalX];
    // Reads the mesh afresh at each call, so the same vertex can be compared before and after
    // smoothing.
    auto normal = [&](int vertex) {
        return D3DXVECTOR3(VertexFloat(Mesh(1), vertex, n), VertexFloat(Mesh(1), vertex, n + 1),
                           VertexFloat(Mesh(1), vertex, n + 2));
    };
    const D3DXVECTOR3 first = normal(0);
    // Corner normals of a cube differ by 2/3 on average: below the threshold they stay.
    SetObjectSmoothing(1, -5);
    EXPECT_EQ(normal(0), first) << "-5 smooths with 0";
    // 60 percent is a threshold of 0.6, just under the difference of 2/3, so the corner stays
    // sharp.
    SetObjectSmoothing(1, 60);
    EXPECT_EQ(normal(0), first);
    SetObjectSmoothing(1, 250);
    const D3DXVECTOR3 smoothed = normal(0);
    // Three faces at right angles meet at the corner. The average of their unit normals has 1/3 in
    // each part and is not brought back to length 1, where each part would be about 0.577.
    EXPECT_NEAR(std::fabs(smoothed.x), 1 / 3.0f, 1e-5f) << "250 smooths with 1.0: the three faces averaged";
    EXPECT_NEAR(std::fabs(smoothed.y), 1 / 3.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(smoothed.z), 1 / 3.0f, 1e-5f);
}

TEST_F(ObjectTest, ACubeMapIsHeldOncePerSlot) {
    const vantor::core::ImageLinks& images = vantor::core::GetImageLinks();
    ASSERT_NE(images.createImage, nullptr);
    // Six square images of one size, as the faces of a cube texture must be.
    for (int i = 1; i <= 6; ++i) ASSERT_NE(images.createImage(i, 16, 16), nullptr);
    MakeThreeMeshObject(1);
    SetCubeMappingOn(1, 1, 2, 3, 4, 5, 6);
    ASSERT_EQ(Error(), 0);
    // A plain pointer that holds no reference, so taking it does not disturb the counts checked
    // below.
    IDirect3DBaseTexture9* cube = Record(1)->meshList[0]->textures[1].extraTexture.Get();
    ASSERT_NE(cube, nullptr);
    for (model::MeshRecord* m : Record(1)->meshList) {
        EXPECT_EQ(m->textures[1].extraTexture, cube);
        EXPECT_EQ(m->textures[1].coordinateMode, 2);
        EXPECT_EQ(m->textures[1].colourOperation, 4);
    }
    // AddRef returns the new count: three slots and this call make 4. A reference left over from
    // creating the cube would show as 5.
    EXPECT_EQ(cube->AddRef(), 4u) << "three slots and this test";
    vantor::objects::render::SetMeshCubeTexture(Record(1)->meshList[0], 1, cube);
    // Setting the same cube again must release the slot's old reference. The count is then three
    // slots plus two calls here; a leak would make it 6.
    EXPECT_EQ(cube->AddRef(), 5u) << "set again on a slot, it keeps one reference there";
    // Gives back the second reference only. The first keeps the cube alive through DeleteObject,
    // so the last Release can still be called and must bring the count to 0.
    cube->Release();
    DeleteObject(1);
    EXPECT_EQ(cube->Release(), 0u) << "every slot let go of its own reference";
}

}  // namespace
}  // namespace object_test
