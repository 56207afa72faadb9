// The game's media loaded the way the game loads it, by the engine's own loaders in a
// headless engine: pictures as images, the tanks and buildings as objects, sounds and music.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "media2d/image/image_commands.h"
#include "media2d/music/music_commands.h"
#include "media2d/sound/sound_commands.h"
#include "media2d/sprite/sprite_commands.h"
#include "objects/formats/model_files.h"
#include "objects/model/records.h"
#include "objects/object/object_commands.h"
#include "platform/d3d9/device_hooks.h"
#include "runtime/core/core_commands.h"
#include "runtime/core/errors.h"
#include "runtime/display/display_library.h"
#include "tests/game_media/game_media_test_support.h"
#include "tests/support/engine_fixture.h"
#include "tools/game_media/src/buildings.h"
#include "tools/game_media/src/media_list.h"
#include "tools/game_media/src/pictures.h"

namespace game_media_test {
namespace {

namespace gm = vantor::tools::game_media;
namespace model = vantor::objects::model;

// Gives each test a headless engine with an 800 by 600 display and a cleared error word. Tests
// then call the engine's commands directly and ask Error() after a load.
class MediaInEngine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(vantor::testing::StartHeadlessEngine(), 0);
        vantor::display::ChangeDisplayMode(800, 600, 32);
        // Throws away whatever code the start or the mode change left, so that a test's first
        // check speaks of its own load.
        Error();
    }
    // Reading also clears the word, so each call reports what has gone wrong since the previous
    // one, and one failed load is not blamed on the next file.
    static int Error() {
        const int code = *vantor::core::RuntimeErrorWordAddress();
        *vantor::core::RuntimeErrorWordAddress() = 0;
        return code;
    }
};

TEST_F(MediaInEngine, EveryPictureLoadsAsAnImageOfItsSizeShowingItsColour) {
    int image = 1;
    for (const gm::PictureSpec& spec : gm::Pictures()) {
        LoadImage(Built(spec.name).c_str(), image);
        ASSERT_EQ(Error(), 0) << spec.name;
        EXPECT_EQ(GetImageWidth(image), spec.width) << spec.name;
        EXPECT_EQ(GetImageHeight(image), spec.height) << spec.name;
        // The pixel is read between the lock and the unlock, and the unlock comes before the
        // checks.
        LockImage(image);
        const gm::Point p = gm::ProbePoint(spec);
        // No channel can hold -1, so a read that stored nothing does not look like black in a
        // lossless picture.
        int r = -1, g = -1, b = -1;
        // This command takes the row before the column, hence p.y ahead of p.x.
        ReadImagePixel(image, p.y, p.x, &r, &g, &b);
        UnlockImage(image);
        const int tolerance = spec.file == gm::PictureFile::Jpeg ? 6 : 0;
        // The colour is split from 0xRRGGBB: 0x2060A0 would give 0x20, 0x60 and 0xA0. Red is not
        // masked, so the table's top byte must be zero.
        EXPECT_NEAR(r, int(spec.colour >> 16), tolerance) << spec.name;
        EXPECT_NEAR(g, int((spec.colour >> 8) & 0xFF), tolerance) << spec.name;
        EXPECT_NEAR(b, int(spec.colour & 0xFF), tolerance) << spec.name;
        ++image;
    }
}

// The pointer drawn as the game draws it, a sprite over the scene: beside the arrow the
// scene shows through, on the arrow its own colours.
TEST_F(MediaInEngine, ThePointerSpriteShowsTheSceneAroundItsArrow) {
    const gm::PictureSpec& pointer = *std::find_if(
        gm::Pictures().begin(), gm::Pictures().end(),
        [](const gm::PictureSpec& s) { return s.style == gm::PictureStyle::Pointer; });
    SetManualFrames();
    constexpr uint32_t kScene = 0xFF2060A0;
    // One flat colour makes the backdrop easy to recognise: where the pointer is clear, exactly
    // this value has to come through.
    std::vector<uint32_t> scene(64 * 64, kScene);
    SetImageData(1, 64, 64, 32, reinterpret_cast<BYTE*>(scene.data()));
    LoadImage(Built(pointer.name).c_str(), 2);
    ASSERT_EQ(Error(), 0);
    // The backdrop covers 100 to 163 both ways and the pointer starts at 110, so a pointer of up
    // to 54 pixels a side stays over it. A larger one would put the corner samples below outside
    // the scene.
    Sprite(1, 100, 100, 1);
    Sprite(2, 110, 110, 2);
    StepFrame();
    StepFrame();
    const vantor::testing::FramePixels frame = vantor::testing::LastPresentedFrame();
    const gm::Point p = gm::ProbePoint(pointer);
    // The two far corners on the right are clear in the file, so the scene's colour is expected
    // there; the probe point and the tip must show the pointer instead.
    EXPECT_EQ(frame.At(110 + pointer.width - 1, 110) & 0xFFFFFF, kScene & 0xFFFFFF);
    EXPECT_EQ(frame.At(110 + pointer.width - 1, 110 + pointer.height - 1) & 0xFFFFFF, kScene & 0xFFFFFF);
    EXPECT_EQ(frame.At(110 + p.x, 110 + p.y) & 0xFFFFFF, pointer.colour);
    EXPECT_EQ(frame.At(110, 110) & 0xFFFFFF, 0xFFFFFFu) << "the white tip";
    DeleteSprite(1);
    DeleteSprite(2);
}

struct Extents {
    D3DXVECTOR3 minimum{1e9f, 1e9f, 1e9f};
    D3DXVECTOR3 maximum{-1e9f, -1e9f, -1e9f};
};

// The position is taken as the first three floats of a vertex, and vertices lie stride bytes
// apart: with a stride of 32, index 3 starts at byte 96. Copying avoids reading floats straight
// out of a byte buffer. The index must be within the mesh.
D3DXVECTOR3 Position(const model::MeshRecord& mesh, uint32_t index) {
    D3DXVECTOR3 p;
    std::memcpy(&p, mesh.vertexData.data() + size_t(index) * mesh.stride, sizeof p);
    return p;
}

// The order of the arguments sets the sign: x cross y gives +z, y cross x gives -z. The winding
// and volume checks below depend on it.
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TEST_F(MediaInEngine, TheTanksLoadAsObjectsSevenByFiveByTwelveFacingMinusZ) {
    int object = 1;
    for (const char* tank : {"TANK1.x", "TANK5.x"}) {
        LoadObject(Built(tank).c_str(), object);
        ASSERT_EQ(Error(), 0) << tank;
        ASSERT_EQ(ObjectExist(object), 1) << tank;
        EXPECT_NEAR(ObjectSizeX(object), 7.0f, 1e-4) << tank;
        EXPECT_NEAR(ObjectSizeY(object), 5.0f, 1e-4) << tank;
        EXPECT_NEAR(ObjectSizeZ(object), 12.0f, 1e-4) << tank;
        model::ObjectRecord* record = GetObjectRecord(object);
        ASSERT_NE(record, nullptr);
        // The height of 5 is centred on the origin, so the tank reaches from -2.5 to 2.5; the size
        // alone would not show a shift.
        EXPECT_NEAR(record->bounds.minimum.y, -2.5f, 1e-4) << tank;
        EXPECT_NEAR(record->bounds.maximum.y, 2.5f, 1e-4) << tank;
        // Counts triangle corners beyond z = -4.8, so a shared vertex counts several times. What
        // matters is whether the number is above zero.
        size_t barrelTip = 0;
        for (model::MeshRecord* mesh : record->meshList) {
            // The reads below rely on this layout: three floats of position, then the normal at
            // byte 12.
            ASSERT_TRUE(mesh->fvf & D3DFVF_XYZ);
            ASSERT_TRUE(mesh->fvf & D3DFVF_NORMAL);
            // Three indices make a triangle, and the bound leaves out an incomplete one at the
            // end.
            for (int i = 0; i + 2 < mesh->indexCount; i += 3) {
                const uint32_t* t = &mesh->indexData[i];
                const D3DXVECTOR3 a = Position(*mesh, t[0]), b = Position(*mesh, t[1]), c = Position(*mesh, t[2]);
                // The first corner's normal stands for the triangle. For corners (0,0,0), (0,1,0)
                // and (1,0,0) the cross product is (0,0,-1); with a normal of (0,0,-1) the dot
                // product is 1, so the triangle faces the way its normal points.
                D3DXVECTOR3 normal;
                std::memcpy(&normal, mesh->vertexData.data() + size_t(t[0]) * mesh->stride + 12, sizeof normal);
                // Clockwise seen from outside: the front faces of the left-handed device.
                EXPECT_GT(Dot(Cross(b - a, c - a), normal), 0.0f) << tank << " triangle " << i / 3;
                for (const D3DXVECTOR3& p : {a, b, c})
                    if (p.z < -4.8f) {
                        ++barrelTip;
                        EXPECT_LE(std::fabs(p.x), 0.4f) << "only the barrel reaches forward";
                    }
            }
        }
        // Without this a tank facing the other way would pass, as no corner would have reached the
        // width check above.
        EXPECT_GT(barrelTip, 0u) << tank << ": the barrel points toward -z";
        ++object;
    }
}

// Returns what the command printed, with its error output mixed in. The exit status is not passed
// on, and a pipe that fails to open gives an empty string, just like a silent command.
std::string Command(const std::string& line) {
    std::string out;
    if (FILE* pipe = ::popen((line + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// The extents are kept as text because they are searched for, digit for digit, in what the tool
// prints.
struct AssimpCase {
    const char* file;
    const char* minimum;
    const char* maximum;
};

TEST_F(MediaInEngine, AnOutsideReaderReadsEveryModelWithTheSameExtents) {
    // The shell prints a path if it finds the tool and nothing if it does not, so empty output
    // means skip.
    if (Command("command -v assimp").empty()) GTEST_SKIP() << "assimp is not installed (scripts/setup installs it)";
    // assimp turns the 3DS files' z up into y up, as the engine's converter does.
    const AssimpCase cases[] = {
        {"TANK1.x", "(-3.500000 -2.500000 -6.000000)", "(3.500000 2.500000 6.000000)"},
        {"TANK5.x", "(-3.500000 -2.500000 -6.000000)", "(3.500000 2.500000 6.000000)"},
        {"MilitaryBase3DS.3DS", "(-2.000000 0.000000 -2.000000)", "(2.000000 3.000000 2.000000)"},
        {"Reduced Town Center 3DS.3DS", "(-2.500000 0.000000 -2.500000)", "(2.500000 3.500000 2.500000)"},
    };
    for (const AssimpCase& c : cases) {
        // The quotes keep a name with spaces, such as the town center's, together as one argument.
        const std::string info = Command("assimp info '" + Built(c.file) + "'");
        // The runs of spaces are part of the match, so a change in the tool's column layout fails
        // here even when the model is fine.
        EXPECT_NE(info.find("Importing file ...                   OK"), std::string::npos) << c.file << info;
        EXPECT_NE(info.find(std::string("Minimum point      ") + c.minimum), std::string::npos) << c.file << info;
        EXPECT_NE(info.find(std::string("Maximum point      ") + c.maximum), std::string::npos) << c.file << info;
    }
}

using Vec = std::array<float, 3>;

// A scene as the generator builds it, with the volume its outward faces should enclose.
struct BuildingCase {
    vantor::model_writers::ThreeDsScene scene;
    double volume;
};

// Faces run counter-clockwise from outside in the file's own axes (z up): with the ground
// (z = 0), where the floors are left out, as origin, the signed volume of the faces is the
// buildings' volume, and any face turned inward would change it. Every face is in one
// material group and fully mapped.
TEST_F(MediaInEngine, TheBuildingsFaceOutwardAndAreMappedAcrossTheirTextures) {
    // The first comes to 24 + 1.92 = 25.92, the tower counted from the ground up; the second to 50
    // + 12.5 = 62.5, its roof a pyramid with a third of base times height.
    const BuildingCase cases[] = {
        {gm::MilitaryBaseScene(), 4.0 * 4.0 * 1.5 + 0.8 * 0.8 * 3.0},      // hall and tower
        {gm::TownCentreScene(), 5.0 * 5.0 * 2.0 + 5.0 * 5.0 * 1.5 / 3.0},  // walls and roof
    };
    for (const BuildingCase& c : cases) {
        ASSERT_EQ(c.scene.meshes.size(), 1u);
        const auto& mesh = c.scene.meshes[0];
        ASSERT_EQ(mesh.mapping.size(), mesh.vertices.size()) << mesh.name;
        for (const auto& uv : mesh.mapping)
            for (float t : uv) EXPECT_TRUE(t >= 0 && t <= 1) << mesh.name;
        // Counts how many groups claim each face: 0 would leave it without a material, 2 would
        // give it two.
        std::vector<int> grouped(mesh.faces.size(), 0);
        for (const auto& group : mesh.groups)
            for (uint16_t f : group.faces) ++grouped[f];
        double volume = 0;
        for (size_t f = 0; f < mesh.faces.size(); ++f) {
            EXPECT_EQ(grouped[f], 1) << mesh.name << " face " << f;
            const Vec& a = mesh.vertices[mesh.faces[f][0]];
            const Vec& b = mesh.vertices[mesh.faces[f][1]];
            const Vec& v = mesh.vertices[mesh.faces[f][2]];
            const D3DXVECTOR3 pa(a[0], a[1], a[2]), pb(b[0], b[1], b[2]), pc(v[0], v[1], v[2]);
            // Each face spans a tetrahedron with the origin, and its signed volume is a sixth of
            // this product. Corners (1,0,0), (0,1,0) and (0,0,1) give 1/6; with two of them
            // swapped they give -1/6. A flipped face therefore shifts the sum by twice its share.
            volume += Dot(pa, Cross(pb, pc)) / 6.0;
        }
        EXPECT_NEAR(volume, c.volume, 1e-3) << mesh.name;
        EXPECT_EQ(c.scene.materials.size(), mesh.groups.size());
        const std::vector<std::string> files = gm::AllFileNames();
        for (const auto& m : c.scene.materials) {
            // The converter turns spaces into "_": a name with one would name no file.
            EXPECT_EQ(m.textureName.find(' '), std::string::npos) << m.name;
            EXPECT_NE(std::find(files.begin(), files.end(), m.textureName), files.end()) << m.textureName;
        }
    }
    // The checks above looked at scenes in memory. Comparing bytes with a fresh write carries
    // their results over to the files in the build's folder.
    for (const char* file : {"MilitaryBase3DS.3DS", "Reduced Town Center 3DS.3DS"})
        EXPECT_EQ(ReadAll(Built(file)),
                  vantor::model_writers::WriteThreeDs(std::string(file).find("Military") == 0 ? gm::MilitaryBaseScene()
                                                                                              : gm::TownCentreScene()))
            << file;
}

TEST_F(MediaInEngine, TheBuildingsLoadAsObjectsStandingOnTheGround) {
    namespace formats = vantor::objects::formats;
    // The converter is looked up by extension, and without one the test is skipped, not failed.
    if (!formats::FindConverter(formats::FileExtension("MilitaryBase3DS.3DS")))
        GTEST_SKIP() << "no 3DS converter in this build yet: the buildings load once it is there";
    // The footprints are square, so one width serves for both x and z.
    const struct {
        const char* file;
        float width, height;
    } buildings[] = {{"MilitaryBase3DS.3DS", 4.0f, 3.0f}, {"Reduced Town Center 3DS.3DS", 5.0f, 3.5f}};
    int object = 1;
    for (const auto& b : buildings) {
        LoadObject(Built(b.file).c_str(), object);
        ASSERT_EQ(Error(), 0) << b.file;
        ASSERT_EQ(ObjectExist(object), 1) << b.file;
        EXPECT_NEAR(ObjectSizeX(object), b.width, 1e-3) << b.file;
        EXPECT_NEAR(ObjectSizeY(object), b.height, 1e-3) << b.file;
        EXPECT_NEAR(ObjectSizeZ(object), b.width, 1e-3) << b.file;
        // Unlike the tanks, which are centred on their origin, a building has its lowest point at
        // y = 0.
        EXPECT_NEAR(GetObjectRecord(object)->bounds.minimum.y, 0.0f, 1e-3) << b.file;
        // Every texture the model names is found, in the model's folder.
        int textures = 0;
        for (model::MeshRecord* mesh : GetObjectRecord(object)->meshList) {
            for (const model::MultiMaterialRecord& g : mesh->materialGroups) EXPECT_NE(g.texture, nullptr) << g.name;
            for (const model::TextureSlot& t : mesh->textures) {
                EXPECT_NE(t.image, 0) << b.file << ": " << t.name;
                EXPECT_NE(t.texture, nullptr) << b.file << ": " << t.name;
                ++textures;
            }
        }
        // The loops above pass on an object with no texture slots at all, so at least one must
        // have been seen.
        EXPECT_GE(textures, 1) << b.file;
        ++object;
    }
}

TEST_F(MediaInEngine, EverySoundAndVoiceLineLoadsAsASound) {
    int sound = 1;
    for (const gm::SoundSpec& spec : gm::Sounds()) {
        LoadSound(Built(spec.name).c_str(), sound);
        EXPECT_EQ(Error(), 0) << spec.name;
        // The number is raised inside the check, which evaluates it once, so the next sound gets
        // the next slot even after a failure.
        EXPECT_EQ(SoundExists(sound++), 1) << spec.name;
    }
    for (const gm::VoiceSpec& voice : gm::Voices()) {
        // Sounds take numbers from 1 upward, so the offset keeps voices out of their way: voice 10
        // loads as 110.
        LoadSound(Built(gm::VoiceFileName(voice.sound)).c_str(), voice.sound + 100);
        EXPECT_EQ(Error(), 0) << voice.text;
        EXPECT_EQ(SoundExists(voice.sound + 100), 1) << voice.text;
    }
}

// These checks do not end the test, so one run names each track that fails to load.
TEST_F(MediaInEngine, EveryMusicTrackLoads) {
    int music = 1;
    for (const gm::MusicSpec& track : gm::MusicTracks()) {
        LoadMusic(Built(track.name).c_str(), music);
        EXPECT_EQ(Error(), 0) << track.name;
        EXPECT_EQ(MusicExists(music++), 1) << track.name;
    }
}

}  // namespace
}  // namespace game_media_test
