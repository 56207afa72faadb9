// The MD3 part file on the bounded reader.
#include "objects/formats/md3_reader.h"

#include <array>
#include <cmath>

#include "objects/formats/formats_limits.h"

namespace vantor::objects::formats {

namespace {

using vantor::platform::ByteReader;
using vantor::platform::ReadFailure;

// Sizes of the records as they lie in the file, which is read field by field, so no struct has to
// match them. A tag, for one, is a 64-byte name, 12 bytes of origin and 36 of axes: 112.
constexpr std::size_t kHeaderBytes = 108;
constexpr std::size_t kFrameBytes = 56;
constexpr std::size_t kTagBytes = 112;
constexpr std::size_t kSurfaceHeaderBytes = 108;
constexpr std::size_t kShaderBytes = 68;
constexpr std::size_t kNameBytes = 64;
constexpr std::size_t kTriangleBytes = 12;
constexpr std::size_t kCoordinateBytes = 8;
constexpr std::size_t kVertexBytes = 8;
constexpr float kPositionScale = 1.0f / 64.0f;
constexpr float kNormalStep = 6.283185307f / 256.0f;  // a packed normal's angle unit

// A count from the file that must lie in 0..limit.
bool CountIn(ByteReader& r, int32_t count, int32_t limit) {
    // Tested while the count is still signed, since the cast below would turn -1 into 2^64 - 1.
    if (count < 0) return r.Fail(ReadFailure::kRefused);
    return r.CheckCount(uint64_t(count), uint64_t(limit));
}

// The reader over count elements of size bytes at offset from base; failed when any lies
// outside the file.
ByteReader Table(const ByteReader& whole, std::size_t base, int32_t offset, uint64_t count, std::size_t size,
                 ByteReader& owner) {
    uint64_t bytes = 0;
    // The sign of the offset is settled here because it is cast to an unsigned size further down.
    // The product is bounded by the file's size before it is used as a length.
    if (offset < 0 || !vantor::platform::CheckedProduct(count, size, whole.Size(), bytes)) {
        owner.Fail(ReadFailure::kRangeOutside);
        return whole.At(whole.Size(), 1);  // a failed reader
    }
    // Offsets count from base, not from the start of the file: a surface at 1000 with offset 108
    // has its table at 1108.
    ByteReader table = whole.At(base + std::size_t(offset), std::size_t(bytes));
    if (!table.Ok()) owner.Fail(table.Failure());
    return table;
}

// Reads one surface at an absolute position. The caller's reader serves as status, which only
// gathers failures here; no bytes are taken from it. On false, s may be half filled and next is
// untouched.
bool ReadSurface(const ByteReader& whole, std::size_t start, MD3Surface& s, std::size_t& next, ByteReader& status) {
    ByteReader h = whole.At(start, kSurfaceHeaderBytes);
    h.Skip(4);  // ident, not checked
    s.name = h.FixedText(kNameBytes);
    h.Skip(4);  // flags
    const int32_t frames = h.I32(), shaders = h.I32(), vertices = h.I32(), triangles = h.I32();
    const int32_t triangleOffset = h.I32(), shaderOffset = h.I32(), coordinateOffset = h.I32();
    const int32_t vertexOffset = h.I32(), endOffset = h.I32();
    // Leaving here when the header does not fit also keeps whole.Size() - start below from
    // wrapping round.
    if (!h.Ok()) return status.Fail(h.Failure());
    if (!CountIn(status, frames, kMaxMD3Frames) || !CountIn(status, shaders, kMaxMD3Shaders) ||
        !CountIn(status, vertices, kMaxMD3Vertices) || !CountIn(status, triangles, kMaxMD3Triangles)) {
        return false;
    }
    // The next surface lies after this one's header, inside the file.
    if (endOffset < int32_t(kSurfaceHeaderBytes) || std::size_t(endOffset) > whole.Size() - start) {
        return status.Fail(ReadFailure::kRangeOutside);
    }
    // This is the surface's own frame count and is not compared with the part's; for a frame past
    // the part's count, AttachTag in the converter gives no tag.
    s.frameCount = frames;
    s.vertexCount = vertices;
    ByteReader shaderTable = Table(whole, start, shaderOffset, uint64_t(shaders), kShaderBytes, status);
    // A table that lies outside the file has already failed status, so this loop and the ones like
    // it do not run on it.
    for (int32_t i = 0; i < shaders && status.Ok(); ++i) {
        s.shaders.push_back(MD3ShaderFileName(shaderTable.FixedText(kNameBytes)));
        shaderTable.Skip(4);  // the shader's index
    }
    ByteReader triangleTable = Table(whole, start, triangleOffset, uint64_t(triangles), kTriangleBytes, status);
    for (int32_t i = 0; i < triangles && status.Ok(); ++i) {
        std::array<int32_t, 3> t{triangleTable.I32(), triangleTable.I32(), triangleTable.I32()};
        // Corners index the vertex arrays, and the converter copies them into the index buffer
        // without another test, so 0..vertices - 1 must hold here. With no vertices, any triangle
        // is refused.
        for (int32_t corner : t) {
            if (corner < 0 || corner >= vertices) return status.Fail(ReadFailure::kRefused);
        }
        s.triangles.push_back(t);
    }
    ByteReader coordinates = Table(whole, start, coordinateOffset, uint64_t(vertices), kCoordinateBytes, status);
    for (int32_t i = 0; i < vertices && status.Ok(); ++i) {
        // Read into a local first: the order in which function arguments are evaluated is not
        // fixed, and u comes before v in the file.
        const float u = coordinates.F32();
        s.textureCoordinates.emplace_back(u, coordinates.F32());
    }
    uint64_t positions = 0;
    // Ten frames of 300 vertices make 3000 entries, and Table then checks their 24000 bytes.
    if (!vantor::platform::CheckedProduct(uint64_t(frames), uint64_t(vertices), whole.Size(), positions)) {
        return status.Fail(ReadFailure::kCountPastEnd);
    }
    ByteReader vertexTable = Table(whole, start, vertexOffset, positions, kVertexBytes, status);
    // The 256 angles a packed normal names, their sines and cosines made once.
    struct SinCos {
        float sin, cos;
    };
    static const std::array<SinCos, 256> kSteps = [] {
        std::array<SinCos, 256> steps;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const float angle = float(i) * kNormalStep;
            steps[i] = {std::sin(angle), std::cos(angle)};
        }
        return steps;
    }();
    // The table holds every frame's vertices (checked above): they are decoded in place.
    const bool tableWhole = vertexTable.Ok();
    const uint8_t* packedVertex = vertexTable.Here();
    // Put together low byte first, so neither the host's byte order nor alignment matters. The
    // casts to int16_t below restore the sign: 0xFFC0 is -64, which scales to -1.0.
    auto little16 = [](const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); };
    // packedVertex runs on from one frame to the next without being reset, as the frames lie one
    // after another. The reads through it are not checked singly, so the loop depends on
    // tableWhole.
    for (int32_t f = 0; f < frames && tableWhole && status.Ok(); ++f) {
        std::vector<D3DXVECTOR3>& frame = s.positions.emplace_back(std::size_t(vertices));
        std::vector<D3DXVECTOR3>& normals = s.normals.emplace_back(std::size_t(vertices));
        for (int32_t v = 0; v < vertices; ++v, packedVertex += kVertexBytes) {
            D3DXVECTOR3& position = frame[std::size_t(v)];
            position.x = float(int16_t(little16(packedVertex))) * kPositionScale;
            position.y = float(int16_t(little16(packedVertex + 2))) * kPositionScale;
            position.z = float(int16_t(little16(packedVertex + 4))) * kPositionScale;
            // The packed normal: its high byte the turn about z, its low byte the angle from
            // z, each in 256ths of a full turn.
            const uint16_t packed = little16(packedVertex + 6);
            // For 0x4040 both angles are 64 steps, a quarter turn, and the normal is (0, 1, 0). A
            // low byte of 0 gives (0, 0, 1) whatever the high byte holds.
            const SinCos& around = kSteps[packed >> 8];
            const SinCos& from = kSteps[packed & 0xFF];
            normals[std::size_t(v)] = D3DXVECTOR3(around.cos * from.sin, around.sin * from.sin, from.cos);
        }
    }
    // Each table has a reader of its own, so a failure while reading its elements does not show in
    // status until it is passed on here.
    if (!shaderTable.Ok() || !triangleTable.Ok() || !coordinates.Ok() || !vertexTable.Ok()) {
        return status.Fail(ReadFailure::kRangeOutside);
    }
    next = start + std::size_t(endOffset);
    return status.Ok();
}

// The tag's axes made unit length and square to each other (first axis kept in direction, the
// second made square to it, the third their cross product): files may hold scaled axes, which
// would scale every part placed on the tag. Axes of no direction leave no turn.
void OrthonormaliseAxes(float m[3][3]) {
    auto length = [](const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
    constexpr float kTiny = 1e-6f;
    const float first = length(m[0]);
    // The finite test turns away NaN and infinite axes, the lower bound a division by almost zero.
    bool sound = std::isfinite(first) && first > kTiny;
    if (sound) {
        for (float& v : m[0]) v /= first;
        // The projection is right only once the first axis has unit length. Rows (2, 0, 0) and (1,
        // 3, 0) give along = 1, then (0, 3, 0), and in the end (0, 1, 0).
        const float along = m[1][0] * m[0][0] + m[1][1] * m[0][1] + m[1][2] * m[0][2];
        for (int i = 0; i < 3; ++i) m[1][i] -= along * m[0][i];
        const float second = length(m[1]);
        sound = std::isfinite(second) && second > kTiny;
        if (sound)
            for (float& v : m[1]) v /= second;
    }
    if (!sound) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
        return;
    }
    // The file's third axis is overwritten, not used, so a mirrored set of axes becomes a plain
    // rotation, the only kind a quaternion can hold.
    m[2][0] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    m[2][1] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    m[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
}

}  // namespace

// Gives what follows the last slash of either kind. The scan stops before the first character, so
// "models/hero/skin.tga" gives "skin.tga", while "skin.tga" and "/skin.tga" both give an empty
// name, for which BuildSurface falls back on the last shader name met.
std::string MD3ShaderFileName(const std::string& name) {
    for (std::size_t i = name.size(); i-- > 1;) {
        if (name[i] == '/' || name[i] == '\\') return name.substr(i + 1);
    }
    return {};
}

D3DXQUATERNION MD3AxisToQuaternion(const float m[3][3]) {
    D3DXQUATERNION q;
    const float t = m[0][0] + m[1][1] + m[2][2] + 1.0f;
    if (t > 0) {
        const float s = 0.5f / std::sqrt(t);
        q.w = 0.25f / s;
        q.x = (m[2][1] - m[1][2]) * s;
        q.y = (m[0][2] - m[2][0]) * s;
        q.z = (m[1][0] - m[0][1]) * s;
        return q;
    }
    // From the largest diagonal element, the same rotation.
    if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
        // Starting from the largest element keeps the divisor s well away from zero. A half turn
        // about x has the diagonal (1, -1, -1), so t is 0; here s = 4, x = 1 and the rest are 0.
        const float s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2.0f;
        q.x = 0.25f * s;
        q.y = (m[0][1] + m[1][0]) / s;
        q.z = (m[0][2] + m[2][0]) / s;
        q.w = (m[2][1] - m[1][2]) / s;
    } else if (m[1][1] >= m[2][2]) {
        const float s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2.0f;
        q.x = (m[0][1] + m[1][0]) / s;
        q.y = 0.25f * s;
        q.z = (m[1][2] + m[2][1]) / s;
        q.w = (m[0][2] - m[2][0]) / s;
    } else {
        const float s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2.0f;
        q.x = (m[0][2] + m[2][0]) / s;
        q.y = (m[1][2] + m[2][1]) / s;
        q.z = 0.25f * s;
        q.w = (m[1][0] - m[0][1]) / s;
    }
    return q;
}

// Two readers cover the same bytes: r walks the header, frames and tags in order, whole is used
// for jumps to absolute positions. Any refusal leaves part empty, and why may be null.
bool ReadMD3Part(const uint8_t* data, std::size_t size, MD3Part& part, vantor::platform::ReadFailure* why) {
    part = MD3Part{};
    ByteReader whole(data, size);
    ByteReader r(data, size);
    auto refuse = [&](const ByteReader& failed) {
        if (why) *why = failed.Ok() ? ReadFailure::kRefused : failed.Failure();
        part = MD3Part{};
        return false;
    };
    const bool signature = r.Tag("IDP3");
    const int32_t version = r.I32();
    r.Skip(kNameBytes + 4);  // name, flags
    const int32_t frames = r.I32(), tags = r.I32(), surfaces = r.I32();
    r.Skip(4 * 5);  // skins and the offsets: the tables follow one another
    if (!r.Ok()) return refuse(r);
    if (!signature || version != kMD3Version) {
        r.Fail(ReadFailure::kRefused);
        return refuse(r);
    }
    // The counts are proved non-negative before the casts that follow, and frames times tags is
    // bounded before the tag loop multiplies them as int32_t.
    if (!CountIn(r, frames, kMaxMD3Frames) || !CountIn(r, tags, kMaxMD3Tags) ||
        !CountIn(r, surfaces, kMaxMD3Surfaces) || !r.Skip(std::size_t(frames) * kFrameBytes) ||
        !r.CheckCount(uint64_t(frames) * uint64_t(tags), uint64_t(kMaxMD3Frames) * kMaxMD3Tags, kTagBytes)) {
        return refuse(r);
    }
    part.frameCount = frames;
    part.tagCount = tags;
    // Tags are stored frame by frame, and AttachTag finds tag t of frame f at f * tagCount + t:
    // with 3 tags, tag 1 of frame 2 is entry 7.
    for (int32_t i = 0; i < frames * tags; ++i) {
        MD3Tag tag;
        tag.name = r.FixedText(kNameBytes);
        tag.origin.x = r.F32();
        tag.origin.y = r.F32();
        tag.origin.z = r.F32();
        float axis[3][3];
        for (auto& row : axis) {
            for (float& value : row) value = r.F32();
        }
        OrthonormaliseAxes(axis);
        tag.rotation = MD3AxisToQuaternion(axis);
        part.tags.push_back(tag);
    }
    // Surfaces start right behind the tags: with 10 frames and 3 tags that is 108 + 560 + 3360 =
    // 4028.
    std::size_t at = r.Offset();
    for (int32_t i = 0; i < surfaces && r.Ok(); ++i) {
        MD3Surface surface;
        // Passing at twice is sound because start is taken by value; next moves it on by at least
        // a surface header, so the walk cannot stand still.
        if (!ReadSurface(whole, at, surface, at, r)) return refuse(r);
        part.surfaces.push_back(std::move(surface));
    }
    // A part with no surfaces gets through and simply adds no frame to the object.
    if (!r.Ok()) return refuse(r);
    if (why) *why = ReadFailure::kNone;
    return true;
}

}  // namespace vantor::objects::formats
