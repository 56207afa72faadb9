// The MDL converter: the header, bones, first sequence, textures and the first model's strips
// read through the bounded reader and checked before anything is built; the bones posed at
// every 0.1 frame of the first sequence; the skins written through D3DX.
#include "objects/formats/mdl_converter.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "objects/formats/file_sections.h"
#include "objects/formats/formats_limits.h"
#include "objects/formats/refusals.h"
#include "objects/formats/vxo_format.h"
#include "objects/model/frames.h"
#include "objects/model/mesh_data.h"
#include "objects/model/mesh_services.h"
#include "platform/base/byte_reader.h"
#include "platform/d3dx/d3dx_image.h"
#include "platform/win32/com.h"
#include "platform/win32/paths.h"
#include "runtime/display/display_library.h"

namespace vantor::objects::formats {

using model::AnimationRecord;
using model::AnimationSet;
using model::FrameRecord;
using model::MeshRecord;
using model::ObjectRecord;
using vantor::platform::ByteReader;

namespace {
namespace mdl {

// Sizes in bytes of the file's records. A table is checked as count times size and then cut record
// by record, so a size that is off by one field shifts each later record.
constexpr std::size_t kHeaderBytes = 244;
constexpr std::size_t kBoneBytes = 112;
constexpr std::size_t kSequenceBytes = 176;
constexpr std::size_t kGroupBytes = 104;
constexpr std::size_t kTextureBytes = 80;
constexpr std::size_t kBodyPartBytes = 76;
constexpr std::size_t kModelBytes = 112;
constexpr std::size_t kMeshBytes = 20;
// Six 16-bit offsets, one per channel: three of position, then three of angle.
constexpr std::size_t kAnimationBytes = 12;
// 256 colours of three bytes each, stored directly after a skin's palette indices.
constexpr std::size_t kPaletteBytes = 768;
constexpr std::size_t kTextureNameBytes = 64;
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
// A step in frames, not seconds: ten samples are taken from one frame to the next.
constexpr double kSampleStep = 0.1;

// The six channels are position x, y, z and then the angles about x, y, z in radians. value is the
// pose without animation; scale turns the 16-bit animation values into amounts added to it.
struct Bone {
    int32_t parent = -1;
    float value[6] = {};
    float scale[6] = {};
};

// pixels points into the caller's file bytes and is not a copy, so those bytes must outlive the
// Model that holds the texture.
struct Texture {
    std::string name;  // the file name it is written under
    int32_t width = 0, height = 0;
    const uint8_t* pixels = nullptr;  // width x height palette indices, then the palette
};

// The position is in the space of the vertex's bone, not of the whole model; u and v are already
// scaled by the skin's size.
struct StripVertex {
    float x, y, z, u, v;
};

// One draw command run of a mesh. A texture of -1 means that the mesh has no usable skin.
struct Strip {
    int primitiveType = D3DPT_TRIANGLESTRIP;
    int texture = -1;
    std::vector<StripVertex> vertices;
};

using Transform = std::array<std::array<float, 4>, 3>;  // 3 x 4 rows

// Filled in a fixed order by ReadModel: bones first, as the animation records are counted by them,
// then the sequence, then the textures, then the strips, which check against both bones and
// textures.
struct Model {
    ByteReader file;
    std::vector<Bone> bones;
    int32_t sequenceFrames = 0;
    std::size_t animations = 0;  // the first sequence's animation records, one per bone
    std::vector<Texture> textures;
    std::vector<Strip> strips;
    std::vector<int> vertexBones;  // per strip vertex, in strip order
};

// Holds the object under construction between BuildObject and the hand-off. There is a single one
// for the whole process, so a conversion must end before another begins.
struct Conversion {
    std::unique_ptr<ObjectRecord> object;
};

Conversion& State() {
    static Conversion conversion;
    return conversion;
}

// Needs at least one bone, as the later steps index the bones by the numbers the file gives. A
// false return can leave bones partly filled; the caller then gives up the whole model.
bool ReadBones(Model& m, int32_t count, int32_t offset) {
    if (count < 1 || count > kMaxMDLBones) return false;
    ByteReader table;
    if (!FileSection(m.file, offset, count, kBoneBytes, table)) return false;
    m.bones.resize(std::size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        ByteReader b = table.Slice(kBoneBytes);
        Bone& bone = m.bones[std::size_t(i)];
        b.Skip(32);  // the name
        bone.parent = b.I32();
        b.Skip(4 + 6 * 4);  // flags and the controllers, which add nothing
        for (float& v : bone.value) v = b.F32();
        for (float& s : bone.scale) s = b.F32();
        // Parents come first: a bone's transform is made from its parent's.
        if (!b.Ok() || bone.parent < -1 || bone.parent >= i) return false;
    }
    return true;
}

// Finds the animation records of the first sequence. Their place is the sum of two offsets: where
// the sequence's group starts its data and where the sequence's records lie within that data.
bool ReadSequence(Model& m, ByteReader& header) {
    header.Seek(164);
    const int32_t sequences = header.I32(), sequenceOffset = header.I32();
    const int32_t groups = header.I32(), groupOffset = header.I32();
    ByteReader sequence, groupTable;
    // One record is enough of the sequence table, as later sequences are not read; their count is
    // checked just for being at least one.
    if (sequences < 1 || !FileSection(m.file, sequenceOffset, 1, kSequenceBytes, sequence)) return false;
    sequence.Seek(56);
    m.sequenceFrames = sequence.I32();
    sequence.Seek(124);
    const int32_t animationOffset = sequence.I32();
    sequence.Seek(156);
    const int32_t group = sequence.I32();
    if (!sequence.Ok() || group < 0 || group >= groups ||
        !FileSection(m.file, groupOffset, groups, kGroupBytes, groupTable))
        return false;
    // The data offset is the last four bytes of the 104-byte group record, so group 0 has it at
    // byte 100 and group 1 at byte 204 of the table.
    groupTable.Seek(std::size_t(group) * kGroupBytes + 100);
    const int32_t groupData = groupTable.I32();
    if (!groupTable.Ok()) return false;
    // Added in 64 bits, as the sum of two large 32-bit offsets from the file would overflow before
    // the range check could see it.
    const int64_t start = int64_t(groupData) + animationOffset;
    if (start < 0 || start > int64_t(INT32_MAX)) return false;
    ByteReader records;
    // One record per bone, so the bones must have been read before. The value runs the records
    // point to are not checked here but by DecodeChannel, when a pose is made.
    if (!FileSection(m.file, start, int64_t(m.bones.size()), kAnimationBytes, records)) return false;
    m.animations = std::size_t(start);
    return true;
}

// No textures at all is accepted, as meshes can go without a skin; a damaged texture among them
// refuses the file.
bool ReadTextures(Model& m, ByteReader& header) {
    header.Seek(180);
    const int32_t count = header.I32(), offset = header.I32();
    if (count < 0 || count > kMaxMDLTextures) return false;
    ByteReader table;
    if (!FileSection(m.file, offset, count, kTextureBytes, table)) return false;
    for (int32_t i = 0; i < count; ++i) {
        ByteReader t = table.Slice(kTextureBytes);
        Texture texture;
        // Reduced to a bare file name here, before it is stored, because WriteSkin appends it to
        // the folder and the mesh's texture slot repeats it.
        texture.name = MDLSkinFileName(t.FixedText(kTextureNameBytes), i);
        t.Skip(4);  // flags
        texture.width = t.I32();
        texture.height = t.I32();
        const int32_t pixels = t.I32();
        // The sides must be checked before the section below, which multiplies them in 32 bits.
        if (!t.Ok() || texture.width < 1 || texture.height < 1 || texture.width > kMaxMDLSkinSide ||
            texture.height > kMaxMDLSkinSide)
            return false;
        ByteReader data;
        // The indices and the palette are checked as one section: a 64 x 32 skin needs 2048 + 768
        // = 2816 bytes. SkinPicture relies on this and reads the palette without a check of its
        // own.
        if (!FileSection(m.file, pixels, texture.width * texture.height + int32_t(kPaletteBytes), 1, data))
            return false;
        texture.pixels = data.Data();
        m.textures.push_back(texture);
    }
    return true;
}

// The texture a mesh's skin reference names through the first skin family, or -1.
int SkinTexture(const Model& m, ByteReader& header, int32_t reference) {
    // The header reader is shared and its position moves here, so code that uses it afterwards has
    // to seek first.
    header.Seek(192);
    const int32_t references = header.I32();
    header.Seek(200);
    const int32_t tableOffset = header.I32();
    ByteReader table;
    // The table is rows of 16-bit texture numbers, one row per family; checking and reading the
    // first row alone is what selects the first family.
    if (reference < 0 || reference >= references || !FileSection(m.file, tableOffset, references, 2, table)) return -1;
    table.Seek(std::size_t(reference) * 2);
    const int texture = table.I16();
    // A number past the textures gives -1 instead of refusing the file: the mesh is kept and goes
    // without a skin.
    return table.Ok() && texture >= 0 && texture < int(m.textures.size()) ? texture : -1;
}

// Turns the draw commands of the first model into strips with their own copies of the vertices,
// and notes the bone of each kept vertex in vertexBones. Bones and textures must be read before,
// as both are looked up here.
bool ReadStrips(Model& m, ByteReader& header) {
    header.Seek(204);
    const int32_t bodyParts = header.I32(), bodyPartOffset = header.I32();
    ByteReader part, modelRecord;
    if (bodyParts < 1 || !FileSection(m.file, bodyPartOffset, 1, kBodyPartBytes, part)) return false;
    part.Seek(64);
    const int32_t models = part.I32();
    part.Seek(72);
    const int32_t modelOffset = part.I32();
    if (!part.Ok() || models < 1 || !FileSection(m.file, modelOffset, 1, kModelBytes, modelRecord)) return false;
    modelRecord.Seek(72);
    const int32_t meshes = modelRecord.I32(), meshOffset = modelRecord.I32(), vertices = modelRecord.I32();
    const int32_t boneOffset = modelRecord.I32(), vertexOffset = modelRecord.I32();
    if (!modelRecord.Ok() || meshes < 0 || meshes > kMaxMDLMeshes || vertices < 0 || vertices > kMaxMDLVertices)
        return false;
    ByteReader meshTable, boneTable, vertexTable;
    // Three parallel sections: the mesh records, one bone number byte per vertex, and three floats
    // (12 bytes) per vertex.
    if (!FileSection(m.file, meshOffset, meshes, kMeshBytes, meshTable) ||
        !FileSection(m.file, boneOffset, vertices, 1, boneTable) ||
        !FileSection(m.file, vertexOffset, vertices, 12, vertexTable))
        return false;
    int stripVertices = 0;
    for (int32_t i = 0; i < meshes; ++i) {
        ByteReader mesh = meshTable.Slice(kMeshBytes);
        mesh.Skip(4);
        const int32_t commandOffset = mesh.I32(), reference = mesh.I32();
        ByteReader commands;
        // The length of a command list is known only once its closing zero is met, so a count of 0
        // is passed to check the offset alone. The reader then runs from there to the end of the
        // file.
        if (!mesh.Ok() || commandOffset < 0 || !FileSection(m.file, commandOffset, 0, 1, commands)) return false;
        commands = m.file.At(std::size_t(commandOffset), m.file.Size() - std::size_t(commandOffset));
        const int texture = SkinTexture(m, header, reference);
        // The commands give texture coordinates in pixels. With a skin 64 wide, s = 16 becomes
        // 0.25; without a skin the factor 0 makes the coordinates zero.
        const float du = texture < 0 ? 0.0f : 1.0f / float(m.textures[std::size_t(texture)].width);
        const float dv = texture < 0 ? 0.0f : 1.0f / float(m.textures[std::size_t(texture)].height);
        for (;;) {
            // The sign selects the kind and the size gives the vertex count: 5 is a strip of five
            // vertices, -5 a fan of five, and 0 ends the mesh. Held as int, so even -32768 can be
            // negated.
            const int n = commands.I16();
            if (!commands.Ok()) return false;
            if (n == 0) break;
            const int count = n < 0 ? -n : n;
            // Compared by subtraction and before a vertex is read, so the running total stays
            // within the limit and cannot overflow.
            if (int(m.strips.size()) >= kMaxMDLStrips || count > kMaxMDLStripVertices - stripVertices) return false;
            Strip strip;
            strip.primitiveType = n > 0 ? D3DPT_TRIANGLESTRIP : D3DPT_TRIANGLEFAN;
            strip.texture = texture;
            std::vector<int> bones;
            for (int k = 0; k < count; ++k) {
                // A vertex takes four 16-bit values in the commands: vertex number, normal number,
                // s and t.
                const int vertex = commands.I16();
                commands.Skip(2);  // the normal: normals are made again
                const int s = commands.I16(), t = commands.I16();
                if (!commands.Ok() || vertex < 0 || vertex >= vertices) return false;
                ByteReader position = vertexTable.At(std::size_t(vertex) * 12, 12);
                ByteReader bone = boneTable.At(std::size_t(vertex), 1);
                StripVertex v;
                v.x = position.F32();
                v.y = position.F32();
                v.z = position.F32();
                v.u = float(s) * du;
                v.v = float(t) * dv;
                const int b = bone.U8();
                // The bone number is checked once here, against the bones already read; it comes
                // from an unsigned byte, so it cannot be negative.
                if (!position.Ok() || !bone.Ok() || b >= int(m.bones.size())) return false;
                strip.vertices.push_back(v);
                bones.push_back(b);
            }
            // Fewer than three vertices draw nothing.
            if (count < 3) continue;
            // Counted and appended only for kept strips, so vertexBones stays in step with the
            // strips. BuildObject finds a strip's bones by adding up the lengths of the strips
            // before it.
            stripVertices += count;
            m.vertexBones.insert(m.vertexBones.end(), bones.begin(), bones.end());
            m.strips.push_back(std::move(strip));
        }
    }
    // A model whose meshes hold nothing to draw is refused, so BuildObject can count on at least
    // one strip.
    return !m.strips.empty();
}

// Records the reason and returns false, so a failing check can do both in one return statement.
bool Refused(const std::string& why) {
    Refuse(why);
    return false;
}

// Reads into m in the order the parts depend on one another and stops at the first failure with a
// reason. Nothing is written or built here, so a refused file leaves no skins behind. The data
// must not be null.
bool ReadModel(const uint8_t* data, std::size_t size, Model& m) {
    m.file = ByteReader(data, size);
    if (size < kHeaderBytes) return Refused("it is shorter than an MDL header");
    ByteReader header = m.file.At(0, kHeaderBytes);
    if (!header.Tag("IDST") || header.I32() != kMDLVersion)
        return Refused("it is not an MDL file of version " + std::to_string(kMDLVersion) + " (IDST)");
    header.Seek(140);
    const int32_t bones = header.I32(), boneOffset = header.I32();
    if (!header.Ok() || !ReadBones(m, bones, boneOffset))
        return Refused("its bone table is damaged (a count, a section outside the file or a parent)");
    if (!ReadSequence(m, header)) return Refused("its first animation sequence is damaged or outside the file");
    if (!ReadTextures(m, header)) return Refused("its texture table or a skin picture is damaged");
    if (!ReadStrips(m, header))
        return Refused(
            "its meshes are damaged (a section outside the file, a vertex or bone past its list, or too "
            "many strips)");
    return true;
}

// The values of an animated channel at frame f (e1) and f + 1 (e2); false for runs of no
// values or no frames, or runs outside the file.
bool DecodeChannel(const ByteReader& file, std::size_t at, int f, float& e1, float& e2) {
    // k is the frame counted from the start of the current run. For f = 7 and a first run covering
    // 5 frames, k becomes 2 in the second run.
    int k = f;
    int valid = 0, total = 0;
    for (;;) {
        ByteReader run = file.At(at, 2);
        valid = run.U8();
        total = run.U8();
        // A run holds valid values for total frames. With no values there would be nothing to
        // hold, as last below would be -1.
        if (!run.Ok() || valid == 0 || total == 0) return false;
        if (total > k) break;
        k -= total;
        // Past the two count bytes and the run's 16-bit values: a run of 2 values takes 6 bytes,
        // however many frames it covers.
        at += 2 + 2 * std::size_t(valid);
    }
    ByteReader values = file.At(at + 2, 2 * std::size_t(valid));
    auto value = [&](int i) {
        values.Seek(2 * std::size_t(i));
        return float(values.I16());
    };
    if (!values.Ok()) return false;
    // The first value of the following run; a run at the end of the file holds its last value.
    ByteReader following = file.At(at + 2 + 2 * std::size_t(valid) + 2, 2);
    const int last = valid - 1;
    // Frames past the stored values repeat the last one. With values 10 and 20 over 5 frames, k =
    // 0 gives 10 and 20, k = 1 to 3 give 20 and 20, and k = 4 gives 20 and the first value of the
    // next run.
    const float held = value(k < valid ? k : last);
    const float next = following.Ok() ? float(following.I16()) : held;
    e1 = held;
    if (k < last) e2 = value(k + 1);
    else e2 = k + 1 < total ? held : next;
    return true;
}

// Turns about x first, then y, then z, each by half its angle as quaternions need. Angles of (0,
// 0, pi) give (0, 0, 1, 0), a half turn about z.
D3DXQUATERNION AngleQuaternion(const float angles[3]) {
    const float sy = std::sin(angles[2] * 0.5f), cy = std::cos(angles[2] * 0.5f);
    const float sp = std::sin(angles[1] * 0.5f), cp = std::cos(angles[1] * 0.5f);
    const float sr = std::sin(angles[0] * 0.5f), cr = std::cos(angles[0] * 0.5f);
    return D3DXQUATERNION(sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy, cr * cp * sy - sr * sp * cy,
                          cr * cp * cy + sr * sp * sy);
}

// Blends from p at t = 0 to q at t = 1 along the arc between them, at an even turning speed. Both
// must be of unit length. q is negated when that is nearer to p, as q and -q are the same turn and
// the blend should take the short way.
D3DXQUATERNION Slerp(const D3DXQUATERNION& p, D3DXQUATERNION q, float t) {
    const float pv[4] = {p.x, p.y, p.z, p.w};
    float qv[4] = {q.x, q.y, q.z, q.w};
    float apart = 0, together = 0;
    for (int i = 0; i < 4; ++i) {
        apart += (pv[i] - qv[i]) * (pv[i] - qv[i]);
        together += (pv[i] + qv[i]) * (pv[i] + qv[i]);
    }
    if (apart > together) {
        for (float& v : qv) v = -v;
    }
    const float c = pv[0] * qv[0] + pv[1] * qv[1] + pv[2] * qv[2] + pv[3] * qv[3];
    float out[4];
    if (1.0f + c > 1e-8f) {
        float wp = 1.0f - t, wq = t;
        // For nearly equal quaternions sin(w) is close to zero and would be a divisor, so the
        // plain linear weights stay. The test also keeps c below 1, where acos is defined.
        if (1.0f - c > 1e-8f) {
            const float w = std::acos(c), sw = std::sin(w);
            wp = std::sin((1.0f - t) * w) / sw;
            wq = std::sin(t * w) / sw;
        }
        for (int i = 0; i < 4; ++i) out[i] = wp * pv[i] + wq * qv[i];
    } else {
        const float perpendicular[4] = {-pv[1], pv[0], -pv[3], pv[2]};
        const float half = 3.14159265358979f * 0.5f;
        const float wp = std::sin((1.0f - t) * half), wq = std::sin(t * half);
        for (int i = 0; i < 3; ++i) out[i] = wp * pv[i] + wq * perpendicular[i];
        out[3] = perpendicular[3];
    }
    return D3DXQUATERNION(out[0], out[1], out[2], out[3]);
}

// The turn fills the left 3 x 3 part and the position the fourth column, for points taken as
// columns. q must be of unit length, or the matrix would scale as well as turn.
Transform BoneMatrix(const D3DXQUATERNION& q, const float position[3]) {
    Transform m{};
    m[0] = {1 - 2 * q.y * q.y - 2 * q.z * q.z, 2 * q.x * q.y - 2 * q.w * q.z, 2 * q.x * q.z + 2 * q.w * q.y,
            position[0]};
    m[1] = {2 * q.x * q.y + 2 * q.w * q.z, 1 - 2 * q.x * q.x - 2 * q.z * q.z, 2 * q.y * q.z - 2 * q.w * q.x,
            position[1]};
    m[2] = {2 * q.x * q.z - 2 * q.w * q.y, 2 * q.y * q.z + 2 * q.w * q.x, 1 - 2 * q.x * q.x - 2 * q.y * q.y,
            position[2]};
    return m;
}

// The transform that applies b first and then a. The missing fourth row counts as 0 0 0 1, which
// is why a's position is added in the last column only.
Transform Concatenate(const Transform& a, const Transform& b) {
    Transform out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            float v = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
            if (j == 3) v += a[i][3];
            out[i][j] = v;
        }
    }
    return out;
}

// Every bone's transform at time t of the first sequence.
bool SetupBones(const Model& m, float t, std::vector<Transform>& out) {
    // Splits the time into a whole frame and the share of the way to the next: 2.25 gives frame 2
    // and s = 0.25. t must not be negative.
    const int f = int(t);
    const float s = t - float(f);
    out.resize(m.bones.size());
    for (std::size_t b = 0; b < m.bones.size(); ++b) {
        const Bone& bone = m.bones[b];
        // The channel offsets count from the start of this bone's own record, not from the start
        // of the file or of the table.
        const std::size_t record = m.animations + b * kAnimationBytes;
        ByteReader offsets = m.file.At(record, kAnimationBytes);
        float e1[6] = {}, e2[6] = {};
        bool animated[6] = {};
        for (int j = 0; j < 6; ++j) {
            const uint16_t offset = offsets.U16();
            if (!offsets.Ok()) return false;
            // Offset 0 marks a channel without animation; it keeps the bone's resting value.
            if (offset == 0) continue;
            if (!DecodeChannel(m.file, record + offset, f, e1[j], e2[j])) return false;
            animated[j] = true;
        }
        float position[3], a[3], c[3];
        for (int j = 0; j < 3; ++j) {
            position[j] = bone.value[j];
            // Only the first position channel blends towards the next frame.
            if (animated[j]) position[j] += (j == 0 ? e1[j] * (1 - s) + e2[j] * s : e1[j]) * bone.scale[j];
            // a holds the angles at frame f and c those at the next frame.
            a[j] = c[j] = bone.value[3 + j];
            if (animated[3 + j]) {
                a[j] += e1[3 + j] * bone.scale[3 + j];
                c[j] += e2[3 + j] * bone.scale[3 + j];
            }
        }
        // Angles within 0.001 radians on all three axes count as unmoved and use frame f's turn
        // directly, without a blend.
        bool same = true;
        for (int j = 0; j < 3; ++j) same = same && std::fabs(a[j] - c[j]) <= 0.001f;
        const D3DXQUATERNION q = same ? AngleQuaternion(a) : Slerp(AngleQuaternion(a), AngleQuaternion(c), s);
        const Transform local = BoneMatrix(q, position);
        // The parent's entry in out is already final, as ReadBones refuses a parent that does not
        // come earlier. Without that order it would hold the previous pose or nothing.
        out[b] = bone.parent < 0 ? local : Concatenate(out[std::size_t(bone.parent)], local);
    }
    return true;
}

// A bone's rows as the engine applies them, into the model's axes: the file's are z up and
// right-handed, the model's y up and left-handed, and exchanging the y and z rows turns one into
// the other (the head stays above the feet, the faces keep their winding).
D3DXMATRIX RowsMatrix(const Transform& t) {
    constexpr std::size_t kFileRow[3] = {0, 2, 1};
    D3DXMATRIX m;  // zeros
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) m.m[i][j] = t[kFileRow[i]][std::size_t(j)];
    return m;
}

// Samples four points for each output texel and averages their colours, not their palette indices,
// as neighbouring indices need not be similar colours.
MDLSkinPicture SkinPicture(const Texture& t) {
    // The smallest power of two that is not below n, up to the limit: 64 stays 64 and 100 becomes
    // 128.
    auto side = [](int32_t n) {
        int32_t out = 1;
        while (out < n && out < kMaxMDLPictureSide) out *= 2;
        return out;
    };
    MDLSkinPicture p;
    p.name = t.name;
    p.width = side(t.width);
    p.height = side(t.height);
    p.texels.resize(std::size_t(p.width) * std::size_t(p.height));
    const uint8_t* palette = t.pixels + std::size_t(t.width) * std::size_t(t.height);
    // The two source columns for each output column, taken a quarter and three quarters of the way
    // across it. From 100 to 128 wide, column 1 reads 0 and 1 (0.98 and 1.37 cut down); at equal
    // widths both are the column itself.
    std::vector<int> c1(std::size_t(p.width)), c2(std::size_t(p.width));
    for (int j = 0; j < p.width; ++j) {
        c1[std::size_t(j)] = int((float(j) + 0.25f) * float(t.width) / float(p.width));
        c2[std::size_t(j)] = int((float(j) + 0.75f) * float(t.width) / float(p.width));
    }
    for (int i = 0; i < p.height; ++i) {
        // Already multiplied by the width, so r1 and r2 are index positions of row starts and a
        // column can be added directly.
        const std::size_t r1 = std::size_t((float(i) + 0.25f) * float(t.height) / float(p.height)) *
                               std::size_t(t.width);
        const std::size_t r2 = std::size_t((float(i) + 0.75f) * float(t.height) / float(p.height)) *
                               std::size_t(t.width);
        for (int j = 0; j < p.width; ++j) {
            const std::size_t at[4] = {r1 + std::size_t(c1[std::size_t(j)]), r1 + std::size_t(c2[std::size_t(j)]),
                                       r2 + std::size_t(c1[std::size_t(j)]), r2 + std::size_t(c2[std::size_t(j)])};
            // Starts with full alpha, so the texels are opaque.
            uint32_t texel = 0xFF000000u;
            for (int channel = 0; channel < 3; ++channel) {
                uint32_t sum = 0;
                for (std::size_t a : at) sum += palette[3 * std::size_t(t.pixels[a]) + std::size_t(channel)];
                // The shift by two divides the sum of four by 4, rounding down: 10, 10, 20 and 21
                // make 61 and give 15. The palette's first byte goes to bits 16 to 23, the red of
                // an ARGB texel.
                texel |= (sum >> 2) << (16 - 8 * channel);
            }
            p.texels[std::size_t(i) * std::size_t(p.width) + std::size_t(j)] = texel;
        }
    }
    return p;
}

// A skin through a managed texture into a BMP file; a failed save is not noticed, as the
// texture is only looked for later.
bool WriteSkin(IDirect3DDevice9* device, const Texture& t, const std::string& folder) {
    const MDLSkinPicture p = SkinPicture(t);
    vantor::platform::ComRef<IDirect3DTexture9> texture;
    if (FAILED(D3DXCreateTexture(device, UINT(p.width), UINT(p.height), D3DX_DEFAULT, 0, D3DFMT_A8R8G8B8,
                                 D3DPOOL_MANAGED, texture.Put())))
        return false;
    D3DSURFACE_DESC desc{};
    D3DLOCKED_RECT locked{};
    // D3DX may adjust the requested size to what the device supports; the copy below assumes the
    // size asked for, so a different one fails.
    if (FAILED(texture->GetLevelDesc(0, &desc)) || desc.Width != UINT(p.width) || desc.Height != UINT(p.height) ||
        FAILED(texture->LockRect(0, &locked, nullptr, 0)))
        return false;
    // Copied row by row because the locked rows are Pitch bytes apart, which can be more than the
    // width times four.
    for (int y = 0; y < p.height; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + std::size_t(y) * std::size_t(locked.Pitch),
                    &p.texels[std::size_t(y) * std::size_t(p.width)], std::size_t(p.width) * 4);
    texture->UnlockRect(0);
    // Comes after the unlock, as the texture cannot be read while locked. With no folder the save
    // is left out and the skin still counts as done.
    if (!folder.empty()) D3DXSaveTextureToFileA((folder + t.name).c_str(), D3DXIFF_BMP, texture.Get(), nullptr);
    return true;
}

// Fills one mesh from one strip. rest is the pose at time 0, and firstVertex is the strip's start
// in vertexBones, which runs over the vertices of all strips.
bool BuildStripMesh(const Model& m, const Strip& strip, const std::vector<Transform>& rest, std::size_t firstVertex,
                    MeshRecord& mesh) {
    const int n = int(strip.vertices.size());
    if (!model::SetupMesh(&mesh, kFvf, n, 0)) return false;
    mesh.originalFvf = kFvf;
    mesh.primitiveType = strip.primitiveType;
    // A strip or fan of n vertices makes n - 2 triangles, so 5 vertices make 3. ReadStrips drops
    // runs below three vertices, which keeps this at 1 or more.
    mesh.drawVertexCount = mesh.drawPrimitiveCount = n - 2;
    mesh.bones.resize(m.bones.size());
    mesh.boneCount = int(m.bones.size());
    for (std::size_t b = 0; b < m.bones.size(); ++b) mesh.bones[b].offset = RowsMatrix(rest[b]);
    model::FvfLayout layout;
    if (!model::GetMeshVertexLayout(mesh, layout)) return false;
    // Points into vertexData, whose size SetupMesh has settled; the layout entries are counted in
    // floats from the start of a vertex.
    auto* floats = reinterpret_cast<float*>(mesh.vertexData.data());
    for (int v = 0; v < n; ++v) {
        float* out = floats + std::size_t(v) * std::size_t(layout.StrideFloats());
        const StripVertex& in = strip.vertices[std::size_t(v)];
        out[layout.entry[model::kLayoutX]] = in.x;
        out[layout.entry[model::kLayoutY]] = in.y;
        out[layout.entry[model::kLayoutZ]] = in.z;
        out[layout.entry[model::kLayoutU]] = in.u;
        out[layout.entry[model::kLayoutV]] = in.v;
    }
    // The vertices are kept in their bones' spaces, as the sampled poses take them; the normals
    // are made where the rest pose puts them, in the model's axes.
    const std::vector<std::uint8_t> local = mesh.vertexData;
    // Moves the vertices to the rest pose for a moment. A vertex without a valid bone entry stays
    // where it is.
    for (int v = 0; v < n; ++v) {
        const std::size_t at = firstVertex + std::size_t(v);
        if (at >= m.vertexBones.size() || m.vertexBones[at] < 0 || std::size_t(m.vertexBones[at]) >= rest.size())
            continue;
        const D3DXMATRIX bone = RowsMatrix(rest[std::size_t(m.vertexBones[at])]);
        float* out = floats + std::size_t(v) * std::size_t(layout.StrideFloats());
        // All three are read before the loop writes, as each new coordinate needs the old x, y and
        // z.
        const float x = out[layout.entry[model::kLayoutX]], y = out[layout.entry[model::kLayoutY]],
                    z = out[layout.entry[model::kLayoutZ]];
        const int axes[3] = {layout.entry[model::kLayoutX], layout.entry[model::kLayoutY],
                             layout.entry[model::kLayoutZ]};
        for (int r = 0; r < 3; ++r)
            out[axes[r]] = bone.m[r][0] * x + bone.m[r][1] * y + bone.m[r][2] * z + bone.m[r][3];
    }
    model::GenerateMeshNormals(&mesh);
    // Puts back the positions only, so the vertices return to their bones' spaces while the
    // normals just made stay.
    for (int v = 0; v < n; ++v) {
        const std::size_t vertex = std::size_t(v) * std::size_t(layout.StrideFloats());
        for (int axis : {model::kLayoutX, model::kLayoutY, model::kLayoutZ}) {
            const std::size_t at = (vertex + std::size_t(layout.entry[axis])) * sizeof(float);
            std::memcpy(mesh.vertexData.data() + at, local.data() + at, sizeof(float));
        }
    }
    mesh.material = model::LitDefaultMaterial();
    mesh.primitiveType = strip.primitiveType;
    mesh.culling = 0;
    // Taken after the positions are restored, so the backup holds bone-space positions together
    // with the finished normals.
    mesh.vertexBackup = mesh.vertexData;
    mesh.textures.resize(1);
    // The same name WriteSkin saved the picture under, which is how the two are matched. Without a
    // skin the one slot stays with no name given.
    if (strip.texture >= 0) mesh.textures[0].name = m.textures[std::size_t(strip.texture)].name;
    mesh.textureCount = 1;
    mesh.materialSet = 0;
    return true;
}

// The first sequence every 0.1 frame; the rows of its last frame are not kept.
void SampleAnimation(const Model& m, AnimationRecord& track) {
    // The number of steps in the sequence: 30 frames make 300.
    const double samples = double(m.sequenceFrames) / kSampleStep;
    std::vector<std::vector<Transform>> table;
    std::vector<Transform> bones;
    float time = 0;
    for (int i = 0; double(i) < samples && i < kMaxMDLSamples; ++i, time += float(kSampleStep)) {
        // A pose that cannot be decoded ends the sampling but does not fail the conversion; the
        // rows taken so far are used.
        if (!SetupBones(m, time, bones)) break;
        table.push_back(bones);
    }
    // Ten samples are one frame: of 300 samples 290 rows are kept, and a sequence of one frame
    // keeps none. The table can be shorter than that when sampling stopped early or met its limit,
    // hence the smaller of the two.
    const double keep = samples - 10;
    const std::size_t rows = keep <= 0 ? 0 : std::min(std::size_t(keep), table.size());
    track.sampledMatrices.resize(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        for (const Transform& t : table[r]) track.sampledMatrices[r].push_back(RowsMatrix(t));
    }
}

// Builds a chain of frames, each the child of the one before and holding one strip's mesh, with a
// single sampled track for them all. New records are linked in at once, so the object reaches them
// even if a later step fails.
bool BuildObject(const Model& m, ObjectRecord& object) {
    std::vector<Transform> rest;
    if (!SetupBones(m, 0, rest)) return false;
    object.root = new FrameRecord;
    object.animation = new AnimationSet;
    AnimationRecord* track = new AnimationRecord;
    object.animation->firstTrack = track;
    track->keyframed = 0;
    // One bone number per vertex through all strips in chain order, so the frames must be made in
    // the order of m.strips.
    track->sampledFrames = m.vertexBones;
    FrameRecord* current = object.root;
    std::size_t firstVertex = 0;
    for (std::size_t i = 0; i < m.strips.size(); ++i) {
        current->mesh = new MeshRecord;
        if (!BuildStripMesh(m, m.strips[i], rest, firstVertex, *current->mesh)) return false;
        firstVertex += m.strips[i].vertices.size();
        // The next frame is made only when a strip is left for it, so the chain does not end in a
        // frame without a mesh.
        if (i + 1 < m.strips.size()) {
            current->child = new FrameRecord;
            current->child->parent = current;
            current = current->child;
        }
    }
    SampleAnimation(m, *track);
    // Comes last, when the chain of frames is complete.
    return model::BuildFrameList(&object);
}

// The one path behind all the public conversions: read, write the skins if there is a device,
// build, hand over. to names either a block or an object as the receiver.
bool Convert(const uint8_t* data, std::size_t size, const ObjectHandOff& to, IDirect3DDevice9* device) {
    // Cleared before the first check, so an early return leaves the block empty.
    if (to.block) to.block->clear();
    FreeMDL();
    ClearRefusal();
    if (!data) return false;
    Model m;
    if (!ReadModel(data, size, m)) return false;
    // Done only after the whole file has passed its checks. Skins already saved stay in the folder
    // when a later one fails or the object cannot be built.
    if (device) {
        const std::string folder = MDLSkinFolder();
        for (const Texture& t : m.textures) {
            if (!WriteSkin(device, t, folder)) return Refused("its skin " + t.name + " could not be written");
        }
    }
    Conversion& s = State();
    s.object = std::make_unique<ObjectRecord>();
    // The hand-off runs only for a complete object, as the second call is skipped when the first
    // fails.
    const bool ok = BuildObject(m, *s.object) && to.Take(*s.object);
    // Frees the object after success and failure alike, so it must follow Take, which still works
    // on it.
    FreeMDL();
    if (!ok && to.block) to.block->clear();
    return ok;
}

}  // namespace mdl
}  // namespace

// An empty folder stays empty and gets no "/", as WriteSkin takes an empty name as the sign not to
// save; a lone "/" would point at the root.
std::string MDLSkinFolder() {
    const std::string folder = vantor::platform::PrivateTemporaryFolder("vtrdata");
    return folder.empty() ? folder : folder + "/";
}

std::string MDLSkinFileName(const std::string& name, int number) {
    // The colon is a separator too, so "C:face.bmp" becomes "face.bmp" and does not name another
    // drive.
    const std::size_t cut = name.find_last_of("/\\:");
    std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
    // "models/" leaves nothing after the cut, so as texture 3 it becomes "skin3.bmp". The number
    // keeps such names apart within a file.
    if (last.empty() || last == "." || last == "..") last = "skin" + std::to_string(number) + ".bmp";
    return last;
}

// Runs the full read, so a file with sound skins but damaged meshes is refused too. The pictures
// hold their own texels and do not depend on data afterwards.
bool ReadMDLSkins(const uint8_t* data, std::size_t size, std::vector<MDLSkinPicture>& skins) {
    skins.clear();
    mdl::Model m;
    if (!data || !mdl::ReadModel(data, size, m)) return false;
    for (const mdl::Texture& t : m.textures) skins.push_back(mdl::SkinPicture(t));
    return true;
}

// Replacing the state with a fresh one destroys the object it held; with nothing held it does no
// harm, so it can be called repeatedly.
void FreeMDL() { mdl::State() = mdl::Conversion{}; }

// The null device makes Convert leave out the skins; the texture slots still carry their names.
bool ConvertMDLBytes(const uint8_t* data, std::size_t size, std::vector<uint8_t>& block) {
    return mdl::Convert(data, size, {&block, nullptr}, nullptr);
}

bool ConvertMDLBytes(const uint8_t* data, std::size_t size, std::unique_ptr<ObjectRecord>& object) {
    return mdl::Convert(data, size, {nullptr, &object}, nullptr);
}

bool ConvertMDL(const uint8_t* data, std::size_t size, std::vector<uint8_t>& block) {
    // Needed here as well, because the return without a device comes before Convert can clear the
    // block.
    block.clear();
    IDirect3DDevice9* device = GetD3DDevice();
    if (!device) return false;
    return mdl::Convert(data, size, {&block, nullptr}, device);
}

bool ConvertMDL(const uint8_t* data, std::size_t size, std::unique_ptr<ObjectRecord>& object) {
    IDirect3DDevice9* device = GetD3DDevice();
    if (!device) return false;
    return mdl::Convert(data, size, {nullptr, &object}, device);
}

}  // namespace vantor::objects::formats
