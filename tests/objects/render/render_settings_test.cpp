// The per-mesh settings: texture slots, colours, materials, alpha factors, cull modes and
// sampling, stored in the mesh and seen by pixels where they draw.
#include "objects/render/mesh_settings.h"
#include "tests/objects/render/render_test_support.h"

namespace render_test {
namespace {

using namespace vantor::objects::render;

TEST_F(RenderTest, TexturesGoOnTheirSlotsAndModulateTheDiffuseColour) {
    MakeImage(5, 0xFFFF0000, 0xFFFF0000);
    model::MeshRecord mesh;
    SetMeshTexture(&mesh, -1, 5);
    ASSERT_EQ(mesh.textures.size(), 1u);
    EXPECT_EQ(mesh.textures[0].stage, 0);
    EXPECT_EQ(mesh.textures[0].colourOperation, D3DTOP_MODULATE);
    EXPECT_EQ(mesh.textures[0].colourArgument1, D3DTA_TEXTURE);
    EXPECT_EQ(mesh.textures[0].colourArgument2, D3DTA_DIFFUSE);
    EXPECT_NE(mesh.textures[0].texture, nullptr);
    EXPECT_EQ(GetCoreRecord()->lastLoadingStep, kStepTextureSet);
    SetMeshTexture(&mesh, 3, 5);
    ASSERT_EQ(mesh.textures.size(), 4u);
    for (int i : {1, 2}) {
        EXPECT_EQ(mesh.textures[size_t(i)].image, 0) << i;
        EXPECT_EQ(mesh.textures[size_t(i)].colourOperation, 2) << i;
    }
    EXPECT_EQ(mesh.textures[3].stage, 3);
    SetMeshTexture(&mesh, 0, 0);
    EXPECT_EQ(mesh.textures[0].colourOperation, D3DTOP_SELECTARG1);
    EXPECT_EQ(mesh.textures[0].colourArgument1, D3DTA_DIFFUSE);
    EXPECT_EQ(mesh.textures[0].texture, nullptr);
    // Filtering changes only slots that exist.
    SetMeshTextureFiltering(&mesh, 5, 1);
    SetMeshTextureFiltering(&mesh, 1, 0);
    EXPECT_EQ(mesh.textures[1].magnification, 1);
    EXPECT_EQ(mesh.textures[2].magnification, 2);
}

TEST_F(RenderTest, ColoursAndIntensitiesGoWhereTheMeshKeepsThem) {
    model::MeshRecord plain;
    SetMeshAlphaFactor(&plain, 50);
    EXPECT_EQ(plain.alphaFactor, 0x7F000000u);
    EXPECT_EQ(plain.alphaFactorOn, 1);
    SetMeshAlphaFactor(&plain, 100);
    EXPECT_EQ(plain.alphaFactorOn, 0);
    EXPECT_EQ(plain.alphaFactor, 0x7F000000u);

    model::MeshRecord coloured;
    ASSERT_TRUE(model::BuildBoxMesh(true, &coloured, -1, -1, -1, 1, 1, 1, kPositionNormalDiffuseUv, kWhite));
    SetMeshColorIntensity(&coloured, 0.5f);
    DWORD first;
    std::memcpy(&first, coloured.vertexData.data() + 24, 4);
    EXPECT_EQ(first, 0x7F7F7F7Fu);
    EXPECT_EQ(coloured.verticesChanged, 1);
    SetMeshColorIntensity(&plain, 0.5f);
    EXPECT_EQ(plain.material.Diffuse.r, 0.5f);
    EXPECT_EQ(plain.material.Ambient.a, 1.0f);
    EXPECT_EQ(plain.material.Specular.r, 0.0f);

    model::MeshRecord grouped;
    grouped.materialGroups.resize(2);
    const D3DMATERIAL9 before = grouped.material;
    SetMeshDiffuseColor(&grouped, 0xFF804020);
    for (const auto& g : grouped.materialGroups) {
        EXPECT_NEAR(g.material.Diffuse.r, 0.502f, 1e-3f);
        EXPECT_NEAR(g.material.Diffuse.g, 0.251f, 1e-3f);
        EXPECT_NEAR(g.material.Diffuse.b, 0.125f, 1e-3f);
    }
    EXPECT_EQ(grouped.material.Diffuse.r, before.Diffuse.r);

    SetMeshCullMode(&plain, 3);
    EXPECT_EQ(plain.culling, 1);
    SetMeshCullMode(&plain, 0);
    EXPECT_EQ(plain.culling, 0);
    EXPECT_EQ(plain.cullDirection, 3);
}

TEST_F(RenderTest, AColouredLitMeshShowsItsMaterialColour) {
    model::ObjectRecord* r = Cube(1, 2);
    ASSERT_TRUE(r);
    SetMeshColour(MeshOf(r), 0xFFFF8000);
    EXPECT_TRUE(Near(Frame().At(320, 240), 0xFFFF8000, 2)) << std::hex << Frame().At(320, 240);
}

TEST_F(RenderTest, AWhiteSpecularSphereShowsAHighlightOnceTheLightsSpecularIsApplied) {
    // A half-grey light: the highlight adds to a diffuse that leaves it room.
    SetLightColor(0, 0xFF808080);
    model::ObjectRecord* r = Sphere(1, 2);
    ASSERT_TRUE(r);
    Untextured(r);
    // White diffuse and specular, nothing emitted or ambient.
    D3DMATERIAL9& material = MeshOf(r)->material;
    material = D3DMATERIAL9{};
    material.Diffuse = {1, 1, 1, 1};
    material.Specular = {1, 1, 1, 1};
    material.Power = 20;
    MeshOf(r)->materialSet = 1;
    auto centreAndSide = [] {
        const FramePixels f = Frame();
        return std::pair<int, int>(int(f.At(320, 240) & 0xFF), int(f.At(320 + 20, 240) & 0xFF));
    };
    // A directional light has no specular colour until one is given and applied.
    const auto [plainCentre, plainSide] = centreAndSide();
    EXPECT_NEAR(plainCentre, 0x80, 3);
    SetLightSpecular(0, 1, 1, 1, 1);
    EXPECT_EQ(centreAndSide().first, plainCentre) << "stored, not applied";
    ApplyLight(0);
    const auto [centre, side] = centreAndSide();
    // The highlight faces the viewer and light alike: white in the middle, gone further out.
    EXPECT_GT(centre, 0xF0) << centre;
    EXPECT_LT(side, centre - 0x20) << side;
    EXPECT_GE(side, plainSide - 2) << side;
    EXPECT_EQ(Error(), 0);
}

TEST_F(RenderTest, ACubeTextureMadeFromSixImagesReflectsItsFaces) {
    const DWORD colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    int images[6];
    for (int k = 0; k < 6; ++k) {
        images[k] = 10 + k;
        MakeImage(images[k], colours[k], colours[k], 16);
    }
    IDirect3DCubeTexture9* cube = MakeCubeTextureFromImages(images);
    ASSERT_NE(cube, nullptr);
    D3DSURFACE_DESC desc{};
    cube->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 16u);
    EXPECT_EQ(cube->GetLevelCount(), 1u);
    model::ObjectRecord* r = Sphere(1, 4);
    ASSERT_TRUE(r);
    MeshOf(r)->lighting = 0;
    SetMeshCubeTexture(MeshOf(r), 0, cube);
    cube->Release();  // the slot holds its own
    MeshOf(r)->textures[0].colourOperation = D3DTOP_SELECTARG1;
    // The middle of the sphere faces the camera: it reflects the -z face (the sixth image).
    const uint32_t p = Frame().At(320, 240);
    EXPECT_TRUE(Near(p, colours[5], 8)) << std::hex << p;
    EXPECT_EQ(Error(), 0);
}

}  // namespace
}  // namespace render_test
