// The MD3 part reader: a part the test builds (two frames, two tags, two surfaces), a table
// of damaged copies that are each refused whole, the shader-name and quaternion rules, and
// every player part of OpenArena's player package when it is installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "levels/zip/pk3.h"
#include "objects/formats/md3_reader.h"

namespace {

namespace formats = vantor::objects::formats;
using vantor::platform::ReadFailure;

// A growing byte buffer that the tests fill field by field. Numbers are appended lowest byte first
// whatever the host's byte order, so I32(15) adds 0F 00 00 00.
struct Bytes {
    std::vector<uint8_t> b;
    void I32(int32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    }
    void I16(int16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(uint16_t(v) >> 8));
    }
    // The float's bits are copied unchanged into an integer of the same size, so it goes out
    // through I32 in the same byte order.
    void F32(float f) {
        int32_t bits;
        std::memcpy(&bits, &f, 4);
        I32(bits);
    }
    // Writes exactly n bytes: a shorter string is padded with zeros, a longer one is cut without a
    // terminator. The fixed width keeps every later field at a known offset.
    void Text(const std::string& s, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) b.push_back(i < s.size() ? uint8_t(s[i]) : 0);
    }
    void Put32(std::size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
    }
};

// Header fields and surface fields by offset, so the damage table can name them.
constexpr std::size_t kFrames = 76, kTags = 80, kSurfaces = 84;
// Counted from the start of a surface, so they are added to Built::firstSurface before use. The
// frame count, for instance, follows 4 bytes of signature, 64 of name and 4 of flags: 72.
constexpr std::size_t kSurfaceFrames = 72, kSurfaceShaders = 76, kSurfaceVertices = 80, kSurfaceTriangles = 84;
constexpr std::size_t kSurfaceTriangleOffset = 88, kSurfaceVertexOffset = 100, kSurfaceEnd = 104;

// The finished part together with the offset of its first surface, which the damage table needs to
// reach surface fields. Here that is 108 bytes of header, 2 * 56 of frames and 4 * 112 of tags:
// 668.
struct Built {
    std::vector<uint8_t> bytes;
    std::size_t firstSurface = 0;
};

// Two frames, tags "tag_a" and "tag_b" (tag_b turned a quarter about z), two surfaces of a
// triangle each: "l_one" with shader models/hero/skin.tga, "l_two" with a shader without a folder.
Built BuildPart() {
    Bytes p;
    p.Text("IDP3", 4);
    p.I32(15);
    p.Text("part", 64);
    p.I32(0);
    p.I32(2);  // frames
    p.I32(2);  // tags
    p.I32(2);  // surfaces
    p.I32(0);
    // The header's section offsets stay zero although the sections follow. The part is still
    // expected to read, so the reader has to take the sections in the order they are written here.
    for (int i = 0; i < 4; ++i) p.I32(0);
    for (int f = 0; f < 2; ++f) p.Text("", 56);
    // Tags are stored frame by frame, both tags of frame 0 before those of frame 1. Tag t of frame
    // f is therefore entry f * 2 + t.
    for (int f = 0; f < 2; ++f) {
        p.Text("tag_a", 64);
        // The frame number is the x origin, so a test can tell the same tag apart in different
        // frames.
        for (float v : {float(f), 2.0f, 3.0f}) p.F32(v);
        for (float v : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}) p.F32(v);
        p.Text("tag_b", 64);
        for (float v : {0.0f, 0.0f, 0.0f}) p.F32(v);
        for (float v : {0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}) p.F32(v);
    }
    Built built;
    built.firstSurface = p.b.size();
    const char* names[2] = {"l_one", "l_two"};
    const char* shaders[2] = {"models/hero/skin.tga", "skin.tga"};
    for (int s = 0; s < 2; ++s) {
        const std::size_t start = p.b.size();
        p.Text("IDP3", 4);
        p.Text(names[s], 64);
        p.I32(0);
        p.I32(2);  // frames
        p.I32(1);  // shaders
        p.I32(3);  // vertices
        p.I32(1);  // triangles
        // Offsets count from the surface's own start, and each block begins where the one before
        // it ends: triangles 108, shaders 120, coordinates 188, vertices 212, end 260.
        const int32_t triangles = 108, shaderAt = triangles + 12, coordinates = shaderAt + 68;
        const int32_t vertices = coordinates + 24, end = vertices + 2 * 3 * 8;
        for (int32_t v : {triangles, shaderAt, coordinates, vertices, end}) p.I32(v);
        for (int32_t i : {0, 1, 2}) p.I32(i);
        p.Text(shaders[s], 64);
        p.I32(0);
        for (float v : {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}) p.F32(v);
        for (int f = 0; f < 2; ++f) {
            for (int v = 0; v < 3; ++v) {
                // Positions are fixed point in 64ths of a unit. Vertex 2 of frame 1 is stored as
                // 128, 32, -64 and reads back as (2, 0.5, -1).
                p.I16(int16_t(64 * v));
                p.I16(int16_t(32 * f));
                p.I16(int16_t(-64));
                p.I16(0);
            }
        }
        // Checks the computed offsets against the bytes really written. It is an EXPECT because a
        // fatal ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(p.b.size() - start, std::size_t(end));
    }
    built.bytes = p.b;
    return built;
}

TEST(MD3Reader, APartItsTestBuilt) {
    const Built built = BuildPart();
    formats::MD3Part part;
    // Starts as a failure, so the kNone checked below must have been set by the reader.
    ReadFailure why = ReadFailure::kRefused;
    ASSERT_TRUE(formats::ReadMD3Part(built.bytes.data(), built.bytes.size(), part, &why));
    EXPECT_EQ(why, ReadFailure::kNone);
    EXPECT_EQ(part.frameCount, 2);
    EXPECT_EQ(part.tagCount, 2);
    ASSERT_EQ(part.tags.size(), 4u);
    // Entry 2 is the first tag of frame 1, hence the x origin of 1.
    EXPECT_EQ(part.tags[2].name, "tag_a");
    EXPECT_EQ(part.tags[2].origin, D3DXVECTOR3(1, 2, 3));
    EXPECT_FLOAT_EQ(part.tags[0].rotation.w, 1.0f);
    // A quarter turn about z: (0, 0, sin 45, cos 45).
    EXPECT_NEAR(part.tags[1].rotation.z, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(part.tags[1].rotation.w, std::sqrt(0.5f), 1e-6f);
    ASSERT_EQ(part.surfaces.size(), 2u);
    const formats::MD3Surface& s = part.surfaces[0];
    EXPECT_EQ(s.name, "l_one");
    EXPECT_EQ(s.shaders, std::vector<std::string>{"skin.tga"});
    // A shader without a folder keeps its place in the list as an empty name.
    EXPECT_EQ(part.surfaces[1].shaders, std::vector<std::string>{""});
    ASSERT_EQ(s.positions.size(), 2u);
    EXPECT_EQ(s.positions[1][2], D3DXVECTOR3(2, 0.5f, -1));
    EXPECT_EQ(s.textureCoordinates[1].x, 1.0f);
    EXPECT_EQ(s.triangles[0], (std::array<int32_t, 3>{0, 1, 2}));
}

TEST(MD3Reader, DamagedPartsAreRefusedWhole) {
    const Built good = BuildPart();
    const std::size_t s = good.firstSurface;
    struct Damage {
        std::string name;
        std::function<void(std::vector<uint8_t>&)> apply;
    };
    // Makes a damage that overwrites one 32-bit field, low byte first. The offset and value are
    // captured by copy because the returned function outlives this call.
    auto put = [](std::size_t at, int32_t v) {
        return [at, v](std::vector<uint8_t>& b) {
            for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
        };
    };
    // Each entry breaks one thing in an otherwise good part. Some counts sit just past a bound,
    // such as 21846 triangles, whose 65538 corners no longer fit in 16 bits. Others are plausible
    // but need more data than there is: 900 frames of 56 bytes are 50400, in a part of 1188.
    const Damage damages[] = {
        {"signature", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
        {"version", put(4, 16)},
        {"negative frames", put(kFrames, -1)},
        {"too many frames", put(kFrames, 1025)},
        {"frames past the end", put(kFrames, 900)},
        {"too many tags", put(kTags, 17)},
        {"too many surfaces", put(kSurfaces, 33)},
        {"one surface more than there is", put(kSurfaces, 3)},
        {"surface frames past the end", put(s + kSurfaceFrames, 1000)},
        {"negative shaders", put(s + kSurfaceShaders, -2)},
        {"too many vertices", put(s + kSurfaceVertices, 65536)},
        {"too many triangles", put(s + kSurfaceTriangles, 21846)},
        {"triangles outside", put(s + kSurfaceTriangleOffset, 1 << 30)},
        {"negative vertex offset", put(s + kSurfaceVertexOffset, -8)},
        {"end before the header's end", put(s + kSurfaceEnd, 0)},
        {"end outside", put(s + kSurfaceEnd, 1 << 20)},
        {"corner past the vertices", put(s + 108 + 4, 3)},
        {"negative corner", put(s + 108, -1)},
        {"cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
        {"header only", [](std::vector<uint8_t>& b) { b.resize(100); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // A fresh copy for each entry, so damages never add up.
        std::vector<uint8_t> bytes = good.bytes;
        d.apply(bytes);
        formats::MD3Part part;
        // A leftover value that must be back at 0 after the refusal, which shows that the reader
        // clears the part it was given.
        part.frameCount = 99;
        ReadFailure why = ReadFailure::kNone;
        EXPECT_FALSE(formats::ReadMD3Part(bytes.data(), bytes.size(), part, &why));
        EXPECT_NE(why, ReadFailure::kNone);
        EXPECT_EQ(part.frameCount, 0);
        EXPECT_TRUE(part.surfaces.empty());
        EXPECT_TRUE(part.tags.empty());
    }
    // No data at all is refused as well, and the failure reason may be left out.
    formats::MD3Part part;
    EXPECT_FALSE(formats::ReadMD3Part(nullptr, 0, part));
}

TEST(MD3Reader, ShaderNamesAndTurns) {
    EXPECT_EQ(formats::MD3ShaderFileName("models/hero/skin.tga"), "skin.tga");
    EXPECT_EQ(formats::MD3ShaderFileName("models\\hero\\skin.tga"), "skin.tga");
    EXPECT_EQ(formats::MD3ShaderFileName("skin.tga"), "");
    EXPECT_EQ(formats::MD3ShaderFileName("/skin.tga"), "");  // the first character never separates
    EXPECT_EQ(formats::MD3ShaderFileName("a/"), "");
    // Half turns have a zero trace + 1: the largest diagonal element's form gives the same turn.
    const float halfX[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    const float halfY[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    const float halfZ[3][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    const D3DXQUATERNION x = formats::MD3AxisToQuaternion(halfX);
    const D3DXQUATERNION y = formats::MD3AxisToQuaternion(halfY);
    const D3DXQUATERNION z = formats::MD3AxisToQuaternion(halfZ);
    // Only the size is compared, because a quaternion and its negative describe the same turn.
    EXPECT_FLOAT_EQ(std::fabs(x.x), 1.0f);
    EXPECT_FLOAT_EQ(std::fabs(y.y), 1.0f);
    EXPECT_FLOAT_EQ(std::fabs(z.z), 1.0f);
}

constexpr const char* kPlayers = "/usr/share/games/openarena/baseoa/pak2-players.pk3";

// Every lower, upper and head part of every player in the package, read out of it with the
// package reader: each is read whole, its triangles name its vertices, and each part has the
// tags a player's parts join by.
TEST(MD3Reader, EveryOpenArenaPlayerPart) {
    vantor::levels::zip::MemberList list;
    vantor::levels::zip::ListPk3Members(kPlayers, ".md3", list);
    if (list.members.empty()) GTEST_SKIP() << "openarena-data is not installed";
    int parts = 0, players = 0;
    for (const auto& member : list.members) {
        const std::string& name = member.memberName;
        const auto slash = name.find_last_of('/');
        // For a name without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the
        // whole name is taken.
        const std::string file = name.substr(slash + 1);
        if (name.rfind("models/players/", 0) != 0 ||
            (file != "lower.md3" && file != "upper.md3" && file != "head.md3")) {
            continue;
        }
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes;
        uint32_t size = 0;
        ASSERT_EQ(vantor::levels::zip::ReadPk3Member(kPlayers, name.c_str(), bytes, size), 1);
        formats::MD3Part part;
        ReadFailure why = ReadFailure::kNone;
        // The length passed is the size the package reader reported, not the length of the buffer.
        ASSERT_TRUE(formats::ReadMD3Part(bytes.data(), size, part, &why)) << vantor::platform::ReadFailureText(why);
        EXPECT_GT(part.frameCount, 0);
        ASSERT_FALSE(part.surfaces.empty());
        for (const formats::MD3Surface& s : part.surfaces) {
            EXPECT_EQ(int(s.positions.size()), s.frameCount);
            EXPECT_EQ(int(s.textureCoordinates.size()), s.vertexCount);
        }
        // Looks only at the first tagCount entries, which are the tags of frame 0.
        auto hasTag = [&](const char* tag) {
            for (int t = 0; t < part.tagCount; ++t) {
                if (part.tags[std::size_t(t)].name == tag) return true;
            }
            return false;
        };
        if (file == "lower.md3") {
            // Players are counted by their lower part, so the final comparison with 3 * players
            // fails if one lacks its upper or head part.
            ++players;
            EXPECT_TRUE(hasTag("tag_torso"));
        }
        if (file == "upper.md3") {
            EXPECT_TRUE(hasTag("tag_head"));
        }
        ++parts;
    }
    EXPECT_GE(players, 12);
    EXPECT_EQ(parts, 3 * players);
}

}  // namespace
