// Where an effect is found (its own folder, the data folder's effects and media folders, a
// patched copy), the patching itself, the current folder kept, and textures an effect loads
// by its annotations: volume textures from DDS files and the mask of those that failed.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "objects/effects/mesh_effects.h"
#include "objects/effects/special_effect.h"
#include "platform/d3dx/d3dx_image.h"
#include "tests/platform/d3d9_support.h"
#include "tests/test_paths.h"

namespace {

using d3d9test::D3d9DeviceTest;
using vantor::platform::ComRef;
namespace effects = vantor::objects::effects;
namespace fs = std::filesystem;

// Makes missing parent folders first, so a test can name a deep path directly. Binary mode keeps
// the bytes exact, which the DDS files need.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// A file that cannot be opened reads as empty text, so comparing it with expected contents fails
// instead of stopping the test.
std::string Read(const fs::path& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

constexpr const char* kPlain = "technique T { pass P { ZEnable = true; } }\n";
// An effect of the old kind: a "target[" assignment the compiler refuses, which the patched
// copy comments out.
constexpr const char* kOldShader = R"(technique T { pass P {
    Target[0] = 1;
    ZEnable = true;
} }
)";

// A 2 x 2 x 2 A8R8G8B8 DDS volume whose texel (x, y, z) is 0xFF000000 | x << 16 | y << 8 | z.
std::string VolumeDds(uint32_t depth = 2, bool whole = true) {
    // The four-byte mark that opens a DDS file; the header follows as little-endian 32-bit words,
    // then the texels.
    std::string d = "DDS ";
    auto u32 = [&](uint32_t v) { d.append(reinterpret_cast<const char*>(&v), 4); };
    u32(124);
    u32(0x1 | 0x2 | 0x4 | 0x1000 | 0x800000);
    // Height, width, bytes in a row (two texels of four bytes), depth and the number of mip
    // levels.
    u32(2), u32(2), u32(8), u32(depth), u32(1);
    for (int i = 0; i < 11; ++i) u32(0);
    // The pixel format: its own size, the flags for RGB with alpha, no four-character code, and 32
    // bits a texel. The next line gives the masks for red, green, blue and alpha.
    u32(32), u32(0x41), u32(0), u32(32);
    u32(0xFF0000), u32(0xFF00), u32(0xFF), u32(0xFF000000);
    u32(0x1008), u32(0x200000), u32(0), u32(0), u32(0);
    // With whole false the header still promises every slice but the last is left out: at depth 2,
    // 16 bytes of texels follow instead of 32. Depth 0 writes a header alone.
    for (uint32_t z = 0; z < (whole ? depth : depth - 1); ++z)
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x) u32(0xFF000000u | x << 16 | y << 8 | z);
    return d;
}

// Gives each test a device and a folder tree of its own, with the current folder in root/work and
// the effect data folder at root/engine/plugins.
class EffectLoadingTest : public D3d9DeviceTest {
protected:
    void SetUp() override {
        D3d9DeviceTest::SetUp();
        MakeDevice(16, 16);
        effects::SetEffectDevice(device);
        // The process id keeps test programs running at the same time out of each other's folders.
        root = fs::path(::testing::TempDir()) / ("effect-loading-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "work");
        // Remembered before the move, as TearDown has to leave root before it deletes it.
        saved = fs::current_path();
        fs::current_path(root / "work");
        // Only the name is set here; the folder exists once a test writes a file into it.
        effects::SetEffectDataFolder((root / "engine" / "plugins").string() + "/");
    }
    void TearDown() override {
        effects::SetEffectDataFolder("");
        fs::current_path(saved);
        fs::remove_all(root);
        effects::SetEffectDevice(nullptr);
        D3d9DeviceTest::TearDown();
    }
    fs::path root, saved;
};

TEST_F(EffectLoadingTest, EachAttemptLooksWhereItShouldAndTheFolderIsKept) {
    // Each file is put in one place only, so a load that succeeds shows that its own attempt found
    // it.
    Write(root / "work" / "models" / "own.fx", kPlain);
    Write(root / "engine" / "effects" / "second.fx", kPlain);
    // This also creates engine/plugins, which the loop at the end of the test lists.
    Write(root / "engine" / "plugins" / "media" / "sub" / "third.fx", kPlain);
    Write(root / "work" / "old.fx", kOldShader);
    struct Case {
        const char* name;
        const char* path;
        bool loads;
    };
    const Case cases[] = {
        {"attempt 1, in the folder the path names", "models/own.fx", true},
        {"attempt 2, plugins replaced by effects", "second.fx", true},
        {"attempt 3, the data folder's media with the whole path", "sub/third.fx", true},
        {"attempt 4, the old shader patched", "old.fx", true},
        {"nowhere", "missing.fx", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        effects::SpecialEffect e;
        EXPECT_EQ(e.Load(c.path, false, false), c.loads) << effects::LastEffectErrors();
        // Checked after the failing load too: the current folder has to be back whatever the
        // outcome.
        EXPECT_EQ(fs::current_path(), root / "work");
    }
    // No patched copy is left behind.
    for (const auto& entry : fs::directory_iterator(root / "engine" / "plugins"))
        EXPECT_EQ(entry.path().filename().string().find("_modified"), std::string::npos) << entry.path();
}

// The fixture's current folder is an empty one of its own: the built-in effects are found
// beside the program, as the build put them, in the data folder it starts with.
TEST_F(EffectLoadingTest, AProgramRunElsewhereFindsTheBuiltInEffectsBesideItself) {
    // On Linux this link names the running program's file, whatever the current folder is.
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path();
    const std::string start = effects::StartEffectDataFolder();
    EXPECT_EQ(start, (program / "effects").string() + "/");
    effects::SetEffectDataFolder(start);
    for (const char* file : {effects::kBumpEffectFile, effects::kCartoonEffectFile, effects::kRainbowEffectFile,
                             effects::kStencilShadowEffectFile, effects::kStencilShadowBoneEffectFile}) {
        SCOPED_TRACE(file);
        // The bare name must not resolve from the current folder, or the load would prove nothing
        // about the data folder.
        EXPECT_FALSE(fs::exists(file));
        effects::SpecialEffect e;
        EXPECT_TRUE(e.Load(file, false, false)) << effects::LastEffectErrors();
        EXPECT_EQ(Read(program / "effects" / file), Read(fs::path(vantor::testing::EffectMediaFolder()) / file))
            << "the copy is current";
    }
}

TEST_F(EffectLoadingTest, ACopyLeftBehindNeverBlocksALoad) {
    Write(root / "work" / "old.fx", kOldShader);
    // The patcher refuses to write over an existing file, so a leftover of this name could stand
    // in the way. Its text is no effect either, so compiling it in place of a fresh copy would
    // fail the load.
    Write(root / "engine" / "plugins" / "_modified_fx.fx", "left by an earlier run");
    effects::SpecialEffect e;
    const std::string data = effects::EffectDataFolder();
    // With no data folder the same source is refused, which shows that the later success comes
    // from the patched copy and not from an earlier attempt.
    effects::SetEffectDataFolder("");
    EXPECT_FALSE(e.Load("old.fx", false, false)) << "only the patched copy compiles";
    effects::SetEffectDataFolder(data);
    EXPECT_TRUE(e.Load("old.fx", false, false)) << effects::LastEffectErrors();
}

TEST_F(EffectLoadingTest, PatchingAddsDeclarationsAndCommentsTargetsOut) {
    struct Case {
        const char* name;
        std::string source, patched;
    };
    // Goes in straight after the version, on the same line, so the lines that follow keep their
    // numbers.
    const std::string dcl = " dcl_position v0 dcl_normal v3 dcl_color v6 dcl_texcoord v7";
    // A target is commented out by writing two slashes over its first two letters, so "Target[0]"
    // becomes "//rget[0]" and the text keeps its length. A source that already has a dcl gains no
    // declarations.
    const Case cases[] = {
        {"an old version line", "vs.1.1\nmov oPos, v0\n", "vs.1.1" + dcl + "\nmov oPos, v0\n"},
        {"in capitals", "VS.1.0\n", "VS.1.0" + dcl + "\n"},
        {"declared: only targets change", "vs_1_1 dcl_position v0\nTarget[0] = 1;\n",
         "vs_1_1 dcl_position v0\n//rget[0] = 1;\n"},
        {"a version cut off by the end of the text", "vs.1", "vs.1" + dcl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(root / "in.txt", c.source);
        // The output of the case before must go first, since patching onto an existing file fails.
        fs::remove(root / "out.txt");
        ASSERT_TRUE(effects::PatchShaderSource((root / "in.txt").string(), (root / "out.txt").string()));
        EXPECT_EQ(Read(root / "out.txt"), c.patched);
    }
    // An existing file is never written over; a missing source writes nothing.
    EXPECT_FALSE(effects::PatchShaderSource((root / "in.txt").string(), (root / "out.txt").string()));
    // The loop's last case left this output, so it must still hold that case's text after the
    // refused call.
    EXPECT_EQ(Read(root / "out.txt"), cases[3].patched);
    EXPECT_FALSE(effects::PatchShaderSource((root / "none.txt").string(), (root / "new.txt").string()));
    EXPECT_FALSE(fs::exists(root / "new.txt"));
}

TEST_F(EffectLoadingTest, VolumeTexturesComeFromDdsVolumes) {
    Write(root / "work" / "v.dds", VolumeDds());
    ComRef<IDirect3DVolumeTexture9> volume;
    ASSERT_EQ(D3DXCreateVolumeTextureFromFileExA(device, "v.dds", D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                                 D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                 nullptr, nullptr, volume.Put()),
              D3D_OK);
    D3DLOCKED_BOX box{};
    ASSERT_EQ(volume->LockBox(0, &box, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (uint32_t z = 0; z < 2; ++z)
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x) {
                // Slices and rows are stepped by the pitches the lock returns, which may be larger
                // than the texels need. The texel at (1, 0, 1) should read 0xFF010001.
                const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(box.pBits) +
                                                                    z * box.SlicePitch + y * box.RowPitch);
                EXPECT_EQ(row[x], 0xFF000000u | x << 16 | y << 8 | z);
            }
    volume->UnlockBox(0);
    struct Bad {
        const char* name;
        std::string bytes;
    };
    // The first promises more texels than it holds, the second has a depth of zero, and the third
    // ends before the header.
    const Bad bad[] = {{"a slice missing", VolumeDds(2, false)}, {"no depth", VolumeDds(0)}, {"not a picture", "DDS "}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        ComRef<IDirect3DVolumeTexture9> none;
        EXPECT_EQ(D3DXCreateVolumeTextureFromFileInMemoryEx(device, b.bytes.data(), UINT(b.bytes.size()), 0, 0, 0, 1, 0,
                                                            D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                                            0, nullptr, nullptr, none.Put()),
                  D3DXERR_INVALIDDATA);
        EXPECT_FALSE(none);
    }
}

TEST_F(EffectLoadingTest, TexturesThatDoNotLoadAreMarked) {
    Write(root / "work" / "v.dds", VolumeDds());
    Write(root / "work" / "textures.fx", R"(
texture Volume < string ResourceName = "v.dds"; string ResourceType = "volume"; >;
texture Missing < string ResourceName = "gone.dds"; string ResourceType = "volume"; >;
texture Cube < string ResourceName = "v.dds"; string ResourceType = "cube"; >;
technique T { pass P { ZEnable = true; } }
)");
    effects::SpecialEffect e;
    ASSERT_TRUE(e.Load("textures.fx", false, true)) << effects::LastEffectErrors();
    // Bits follow the order of declaration: Volume is bit 0 and loaded, Missing is bit 1 and Cube
    // is bit 2, which gives binary 110.
    EXPECT_EQ(e.failedTextureMask, 0b110u) << "the second is missing; a volume file is no cube";
    EXPECT_EQ(e.textureParameterCount, 0) << "loaded textures take none of the mesh's";
    ComRef<IDirect3DBaseTexture9> held;
    ASSERT_EQ(e.Effect()->GetTexture("Volume", held.Put()), D3D_OK);
    ASSERT_TRUE(held);
    // The type proves that the annotation chose a volume texture and that the effect holds it.
    EXPECT_EQ(held->GetType(), D3DRTYPE_VOLUMETEXTURE);
}

// The mask has 32 bits: textures past the 32nd that fail set none of them.
TEST_F(EffectLoadingTest, TexturesPastTheMasksBitsThatFailMarkNothing) {
    Write(root / "work" / "v.dds", VolumeDds());
    std::string text;
    // Textures 0 to 31 load and 32 and 33 name a missing file, so every bit the mask has belongs
    // to a texture that loaded.
    for (int i = 0; i < 34; ++i)
        text += "texture T" + std::to_string(i) + " < string ResourceName = \"" + (i < 32 ? "v.dds" : "gone.dds") +
                "\"; string ResourceType = \"volume\"; >;\n";
    Write(root / "work" / "many.fx", text + "technique T { pass P { ZEnable = true; } }\n");
    effects::SpecialEffect e;
    ASSERT_TRUE(e.Load("many.fx", false, true)) << effects::LastEffectErrors();
    // A shift that wrapped at 32 would mark textures 32 and 33 as bits 0 and 1 and give 3, blaming
    // two textures that did load.
    EXPECT_EQ(e.failedTextureMask, 0u);
}

}  // namespace
