// The MD2 converter: the header and every section read through the bounded reader, each
// offset, count and index checked before anything is built.
#include "objects/formats/md2_converter.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "objects/formats/file_sections.h"
#include "objects/formats/formats_limits.h"
#include "objects/formats/refusals.h"
#include "objects/formats/vxo_format.h"
#include "objects/model/frames.h"
#include "objects/model/mesh_data.h"
#include "platform/base/byte_reader.h"
#include "platform/d3dxmath/d3dx_normals.h"
#include "runtime/display/display_library.h"

namespace vantor::objects::formats {

using model::FrameRecord;
using model::MeshRecord;
using model::ObjectRecord;
using vantor::platform::ByteReader;

namespace {
namespace md2 {

// Sizes as the file stores them: the header is a 4-byte tag and sixteen 32-bit fields (4 + 16 * 4
// = 68), and a frame's head is six floats and a 16-byte name (24 + 16 = 40).
constexpr std::size_t kHeaderBytes = 68;
constexpr std::size_t kTexCoordBytes = 4;
constexpr std::size_t kTriangleBytes = 12;
constexpr std::size_t kFrameHeadBytes = 40;
constexpr std::size_t kFrameVertexBytes = 4;
// Three floats of position, three of normal and two of texture coordinate make 32 bytes, the
// stride BuildFrameMesh insists on.
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

struct Header {
    int32_t version, skinWidth, skinHeight, frameSize, skins, vertices, texCoords, triangles, glCommands, frames;
    int32_t skinOffset, texCoordOffset, triangleOffset, frameOffset, glOffset, endOffset;
};

struct Triangle {
    uint16_t vertex[3];
    uint16_t texCoord[3];
};

// The file unpacked and checked, before any engine record is made. Vertex v of frame f is at
// positions[f * header.vertices + v]; triangles and texture coordinates are shared by every frame.
struct Model {
    Header header{};
    std::vector<std::array<float, 3>> positions;  // frame after frame, vertices each
    std::vector<Triangle> triangles;
    std::vector<std::array<float, 2>> texCoords;
    std::string skin;  // the first skin's texture name
};

// Owns the object from the start of building until it has been handed over. There is one for the
// whole process, so Convert empties it on the way in and on the way out.
struct Conversion {
    std::unique_ptr<ObjectRecord> object;
};

Conversion& State() {
    static Conversion conversion;
    return conversion;
}

bool ReadHeader(ByteReader& in, Header& h) {
    if (!in.Tag("IDP2")) return false;
    // The list is in file order, because the loop below fills each field with the next 32-bit
    // value.
    int32_t* fields[] = {&h.version,        &h.skinWidth,   &h.skinHeight, &h.frameSize,
                         &h.skins,          &h.vertices,    &h.texCoords,  &h.triangles,
                         &h.glCommands,     &h.frames,      &h.skinOffset, &h.texCoordOffset,
                         &h.triangleOffset, &h.frameOffset, &h.glOffset,   &h.endOffset};
    for (int32_t* f : fields) *f = in.I32();
    if (!in.Ok() || h.version != kMd2Version) return false;
    // Both sizes later divide the texture coordinates, so zero must be refused here.
    if (h.skinWidth <= 0 || h.skinHeight <= 0) return false;
    auto within = [](int32_t n, int32_t low, int32_t limit) { return n >= low && n <= limit; };
    // A file with no texture coordinates gets past this test, but it has at least one triangle,
    // and ReadModel then refuses that triangle's index.
    if (!within(h.skins, 0, kMaxMd2Skins) || !within(h.vertices, 1, kMaxMd2Vertices) ||
        !within(h.texCoords, 0, kMaxMd2TexCoords) || !within(h.triangles, 1, kMaxMd2Triangles) ||
        !within(h.frames, 1, kMaxMd2Frames))
        return false;
    // Every frame becomes a full mesh, so the product is limited as well as each count. With
    // 65,536 triangles, 10 frames make 1,966,080 corners and pass; 11 make 2,162,688 and fail
    // against 2,097,152.
    return int64_t(h.frames) * h.triangles * 3 <= kMaxMd2PoseCorners;
}

// The skin's file name: the part after the last "/", its last three characters made "bmp".
std::string SkinTexture(std::string name) {
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    // Tested after the folder is cut off, since the replacement needs three characters to
    // overwrite. "models/ogre.pcx" gives "ogre.bmp"; "models/ab" gives an empty name.
    if (name.size() < 3) return {};
    name.replace(name.size() - 3, 3, "bmp");
    return name;
}

// What is wrong with the file is said in why.
bool ReadModel(const uint8_t* data, std::size_t size, Model& m, std::string& why) {
    auto fail = [&](const char* reason) {
        why = reason;
        return false;
    };
    ByteReader file(data, size);
    if (size < kHeaderBytes) return fail("it is shorter than an MD2 header");
    Header& h = m.header;
    if (!ReadHeader(file, h))
        return fail("its header is not of MD2 version 8 or a count is outside the format's limits");

    ByteReader frames;
    // The distance between frames follows from the vertex count: 100 vertices give 40 + 4 * 100 =
    // 440 bytes. Sizing the section this way proves the whole table is in the file before
    // positions is allocated from the header's counts.
    const std::size_t frameBytes = kFrameHeadBytes + kFrameVertexBytes * std::size_t(h.vertices);
    if (!FileSection(file, h.frameOffset, h.frames, frameBytes, frames)) return fail("its frames lie outside the file");
    m.positions.resize(std::size_t(h.frames) * std::size_t(h.vertices));
    std::size_t at = 0;
    for (int32_t f = 0; f < h.frames; ++f) {
        float scale[3], translate[3];
        for (float& s : scale) s = frames.F32();
        for (float& t : translate) t = frames.F32();
        frames.Skip(kMd2FrameNameBytes);  // the frame's name is not used
        for (int32_t v = 0; v < h.vertices; ++v) {
            const uint8_t x = frames.U8(), y = frames.U8(), z = frames.U8();
            frames.U8();  // normal index: the normals are made from the faces
            // The file's y and z exchanged.
            m.positions[at++] = {translate[0] + scale[0] * x, translate[2] + scale[2] * z, translate[1] + scale[1] * y};
        }
    }
    if (!frames.Ok()) return fail("its frames lie outside the file");

    ByteReader triangles;
    if (!FileSection(file, h.triangleOffset, h.triangles, kTriangleBytes, triangles))
        return fail("its triangles lie outside the file");
    m.triangles.resize(std::size_t(h.triangles));
    for (Triangle& t : m.triangles) {
        for (uint16_t& v : t.vertex) v = triangles.U16();
        for (uint16_t& c : t.texCoord) c = triangles.U16();
        // BuildFrameMesh indexes both lists without a further test, so this check is what keeps
        // its reads inside them.
        for (int i = 0; i < 3; ++i)
            if (t.vertex[i] >= h.vertices || t.texCoord[i] >= h.texCoords)
                return fail("a triangle names a vertex or texture coordinate past its list");
    }
    if (!triangles.Ok()) return fail("its triangles lie outside the file");

    ByteReader coords;
    if (!FileSection(file, h.texCoordOffset, h.texCoords, kTexCoordBytes, coords))
        return fail("its texture coordinates lie outside the file");
    m.texCoords.resize(std::size_t(h.texCoords));
    for (auto& uv : m.texCoords) {
        const int16_t s = coords.I16(), t = coords.I16();
        // The file counts in skin pixels, and the mesh wants fractions of the skin: s = 128 on a
        // skin 256 wide gives 0.5. Values outside 0 to 1 are kept.
        uv = {float(s) / float(h.skinWidth), float(t) / float(h.skinHeight)};
    }
    if (!coords.Ok()) return fail("its texture coordinates lie outside the file");

    ByteReader skins;
    if (!FileSection(file, h.skinOffset, h.skins, kMd2SkinNameBytes, skins))
        return fail("its skin names lie outside the file");
    // With no skins the name stays empty and the model is still accepted.
    if (h.skins > 0) m.skin = SkinTexture(skins.FixedText(kMd2SkinNameBytes));
    return skins.Ok() || fail("its skin names lie outside the file");
}

// The normals of every frame from one grouping: the corners of a file vertex share its
// position in every frame.
struct FrameNormals {
    // Members are initialised in the order they are declared, so corners has to stay ahead of the
    // plan and the two arrays sized from it. The lists passed to the plan are temporaries that
    // last only through its constructor.
    explicit FrameNormals(const Model& m)
        : corners(3 * m.triangles.size()),
          plan(Sources(m).data(), corners, std::size_t(m.header.vertices), Corners(corners).data(), m.triangles.size()),
          positions(corners),
          normals(corners) {}

    // The file vertex behind each corner, in drawing order: a first triangle of vertices 4, 7, 2
    // gives a list starting 4, 7, 2. This is how corners that share a position are known without
    // comparing floats.
    static std::vector<uint32_t> Sources(const Model& m) {
        std::vector<uint32_t> source;
        source.reserve(3 * m.triangles.size());
        for (const Triangle& t : m.triangles)
            for (const uint16_t v : t.vertex) source.push_back(v);
        return source;
    }

    // The triangle list has no indices, so each corner is its own vertex and the index list is
    // simply 0, 1, 2 and so on.
    static std::vector<uint32_t> Corners(std::size_t count) {
        std::vector<uint32_t> list(count);
        for (std::size_t c = 0; c < count; ++c) list[c] = uint32_t(c);
        return list;
    }

    std::size_t corners;
    vantor::d3dx::PoseNormals plan;
    std::vector<D3DXVECTOR3> positions, normals;
};

// One frame of the model as an unindexed triangle list. The count of vertices to draw is the
// triangle count, as the format's meshes always had; the block's reader holds it within the
// vertices.
bool BuildFrameMesh(MeshRecord& mesh, const Model& m, int32_t frame, FrameNormals& made) {
    const int corners = 3 * int(m.triangles.size());
    if (!model::SetupMesh(&mesh, kFvf, corners, 0)) return false;
    mesh.originalFvf = kFvf;
    mesh.primitiveType = D3DPT_TRIANGLELIST;
    model::FvfLayout layout;
    // The writes below go straight into the vertex bytes as floats, so a layout or size other than
    // the one expected must stop here.
    if (!model::GetMeshVertexLayout(mesh, layout) || mesh.stride != 32 || mesh.vertexCount != corners) return false;
    auto* floats = reinterpret_cast<float*>(mesh.vertexData.data());
    const std::size_t first = std::size_t(frame) * std::size_t(m.header.vertices);
    const int stride = layout.StrideFloats(), x = layout.entry[model::kLayoutX], u = layout.entry[model::kLayoutU],
              v = layout.entry[model::kLayoutV], n = layout.entry[model::kLayoutNormalX];
    int corner = 0;
    for (const Triangle& t : m.triangles) {
        for (int i = 0; i < 3; ++i, ++corner) {
            float* out = floats + std::size_t(corner) * std::size_t(stride);
            const auto& p = m.positions[first + t.vertex[i]];
            const auto& uv = m.texCoords[t.texCoord[i]];
            out[x] = p[0], out[x + 1] = p[1], out[x + 2] = p[2];
            out[u] = uv[0], out[v] = uv[1];
            made.positions[std::size_t(corner)] = D3DXVECTOR3(p[0], p[1], p[2]);
            // The buffer's present normals go in with the positions, so one that Compute does not
            // write returns to the mesh unchanged. Every corner of both arrays is refilled on each
            // call, which lets all frames share them.
            made.normals[std::size_t(corner)] = D3DXVECTOR3(out[n], out[n + 1], out[n + 2]);
        }
    }
    // The normals are made from the faces drawn.
    made.plan.Compute(made.positions.data(), made.normals.data());
    for (std::size_t c = 0; c < made.corners; ++c)
        std::memcpy(floats + c * std::size_t(stride) + n, &made.normals[c], 12);
    mesh.drawVertexCount = int(m.triangles.size());
    mesh.drawPrimitiveCount = int(m.triangles.size());
    return true;
}

// Frame 0 becomes the root's own mesh, and then every frame, frame 0 included, becomes a pose: a
// file of 198 frames builds 199 meshes. Each record is attached to its owner as soon as it is
// made, so an early return leaves nothing without one.
bool BuildObject(const Model& m, ObjectRecord& object) {
    object.root = new FrameRecord;
    object.root->mesh = new MeshRecord;
    MeshRecord& mesh = *object.root->mesh;
    FrameNormals normals(m);
    if (!BuildFrameMesh(mesh, m, 0, normals)) return false;
    mesh.textures.resize(1);
    mesh.textures[0].name = m.skin;
    mesh.textureCount = 1;
    mesh.poseFrames.reserve(std::size_t(m.header.frames));
    for (int32_t f = 0; f < m.header.frames; ++f) {
        auto pose = std::make_unique<FrameRecord>();
        pose->mesh = new MeshRecord;
        if (!BuildFrameMesh(*pose->mesh, m, f, normals)) return false;
        mesh.poseFrames.push_back(std::move(pose));
    }
    mesh.poseCount = m.header.frames;
    return model::BuildFrameList(&object);
}

}  // namespace md2
}  // namespace

void FreeMD2() { md2::State() = md2::Conversion{}; }

namespace {

// The old refusal is cleared first, so a null input fails without a reason, as does a failure to
// build; only a file ReadModel rejects sets one.
bool Convert(const uint8_t* data, std::size_t size, const ObjectHandOff& to) {
    FreeMD2();
    ClearRefusal();
    if (!data) return false;
    md2::Model m;
    std::string why;
    if (!md2::ReadModel(data, size, m, why)) {
        Refuse(why);
        return false;
    }
    md2::Conversion& s = md2::State();
    s.object = std::make_unique<ObjectRecord>();
    // The object is handed over only when it was built completely. Whatever the hand-off leaves in
    // the record is freed on the next line, on success and failure alike.
    const bool ok = md2::BuildObject(m, *s.object) && to.Take(*s.object);
    FreeMD2();
    return ok;
}

}  // namespace

bool ConvertMD2Bytes(const uint8_t* data, std::size_t size, std::vector<uint8_t>& block) {
    block.clear();
    const bool ok = Convert(data, size, {&block, nullptr});
    // A hand-off that fails partway may already have written to the block, so the caller is given
    // an empty one.
    if (!ok) block.clear();
    return ok;
}

bool ConvertMD2Bytes(const uint8_t* data, std::size_t size, std::unique_ptr<ObjectRecord>& object) {
    return Convert(data, size, {nullptr, &object});
}

bool ConvertMD2(const uint8_t* data, std::size_t size, std::vector<uint8_t>& block) {
    // Emptied before the device test, so a call without a device does not leave an earlier block
    // in the caller's hands.
    block.clear();
    if (!GetD3DDevice()) return false;
    return ConvertMD2Bytes(data, size, block);
}

bool ConvertMD2(const uint8_t* data, std::size_t size, std::unique_ptr<ObjectRecord>& object) {
    if (!GetD3DDevice()) return false;
    return ConvertMD2Bytes(data, size, object);
}

}  // namespace vantor::objects::formats
