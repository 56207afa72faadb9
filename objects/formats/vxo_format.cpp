// The native object block: the writer patches container and name sizes as it goes; the reader
// walks the chunks with the bounded reader, a known code reading its payload and an unknown one
// skipped by its size.
#include "objects/formats/vxo_format.h"

#include <algorithm>
#include <cstring>

#include "objects/formats/formats_limits.h"
#include "objects/model/mesh_data.h"
#include "platform/base/byte_reader.h"

namespace vantor::objects::formats {

using model::AnimationRecord;
using model::AnimationSet;
using model::BoneRecord;
using model::FrameRecord;
using model::MeshRecord;
using model::MultiMaterialRecord;
using model::ObjectRecord;
using model::TextureSlot;
using vantor::platform::ByteReader;

namespace {

// Chunk codes.
enum : int32_t {
    // These numbers are stored in the block as they stand, so changing or reusing one makes blocks
    // already written read wrongly. A code the reader doesn't know is skipped by its size.
    kEnd = 0,
    kRootFrame = 1,
    kAnimationSetChunk = 2,
    kFrameName = 101,
    kFrameMatrix = 102,
    kFrameMesh = 103,
    kFrameChild = 104,
    kFrameSibling = 105,
    kFrameOffset = 106,
    kFrameRotation = 107,
    kFrameScale = 108,
    kMeshFvf = 111,
    kMeshStride = 112,
    kMeshVertexCount = 113,
    kMeshIndexCount = 114,
    kMeshVertices = 115,
    kMeshIndices = 116,
    kMeshPrimitiveType = 117,
    kMeshDrawVertices = 118,
    kMeshDrawPrimitives = 119,
    kMeshDeclaration = 120,
    kMeshBoneCount = 121,
    kMeshBones = 122,
    kMeshMultiMaterial = 123,
    kMeshGroupCount = 124,
    kMeshMaterialSet = 125,
    kMeshMaterial = 126,
    kMeshTextureCount = 127,
    kMeshTextures = 128,
    // Codes 129 to 134 must stay in one run and in this order: WriteMesh emits the six flags as
    // kMeshWireframe + i, so fog, at i = 3, gets 132.
    kMeshWireframe = 129,
    kMeshLighting = 130,
    kMeshCulling = 131,
    kMeshFog = 132,
    kMeshAmbient = 133,
    kMeshTransparency = 134,
    kMeshGhost = 135,
    kMeshGhostMode = 136,
    kMeshFixedTransform = 137,
    kMeshPoses = 138,
    kMeshGroups = 139,
    kMeshVisible = 140,
    // The writer numbers the int fields kSlotName + 1 + i and the reader turns the code back into
    // an index, so nothing else may take 142 to 153.
    kSlotName = 141,  // 142..153: the twelve int fields
    kMeshEffectFile = 154,
    kMeshFormatValue = 155,
    kMeshDepthBiasOn = 156,
    kMeshDepthBias1 = 157,
    kMeshDepthBias2 = 158,
    kMeshDepthRead = 159,
    kMeshDepthWrite = 160,
    kGroupName = 161,
    kGroupMaterial = 162,
    kGroupStart = 163,
    kGroupIndexCount = 164,
    kGroupTriangles = 165,
    kMeshAlphaTest = 166,
    kSetName = 201,
    kSetLength = 202,
    kSetFirstTrack = 203,
    kTrackName = 211,
    kTrackPositionCount = 212,
    kTrackPositions = 213,
    kTrackRotationCount = 214,
    kTrackRotations = 215,
    kTrackScaleCount = 216,
    kTrackScales = 217,
    kTrackMatrixCount = 218,
    kTrackMatrices = 219,
    kTrackNext = 220,
    kBoneName = 301,
    kBoneCount = 302,
    kBoneVertices = 303,
    kBoneWeights = 304,
    kBoneOffset = 305,
    kTrackKeyframed = 400,
    kTrackFrames = 401,
    kTrackFrameCount = 402,
    kTrackTableCount = 403,
    kTrackTableSize = 404,
    kTrackTables = 405,
    kUserData = 406,
};

// Time 4, value 12 and change 12 bytes. Scale keys share this layout.
constexpr int kPositionKeyBytes = 28;
// Time 4 bytes and a quaternion of four floats, 16 bytes.
constexpr int kRotationKeyBytes = 20;
// Time 4 bytes, then two matrices of 64 bytes.
constexpr int kMatrixKeyBytes = 132;
// Four colours of 16 bytes and the power, 4 bytes: 64 + 4 = 68.
constexpr int kMaterialBytes = 68;
// Put and the reader's comparison use the 8 letters alone; the array's closing null is not part of
// the block.
constexpr char kSignature[] = "MAGICVXO";

// ---- writing ----

class Writer {
public:
    // Appends to the caller's vector by reference, so that vector must outlive the writer and
    // nothing else should change it while chunks are open.
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    // Turned false by the Write functions when a record can't be stored. They may then stop in the
    // middle of a chunk, so the bytes are of no use until BuildVxoBlock has checked this flag.
    bool ok = true;

    void I32(int32_t v) { Put(&v, 4); }
    void U32(uint32_t v) { Put(&v, 4); }
    void F32(float v) { Put(&v, 4); }
    void Byte(BYTE v) { Put(&v, 1); }
    // Copies the value's bytes as they lie in memory. The return for n = 0 lets callers pass the
    // data() of an empty vector, which may be null.
    void Put(const void* p, std::size_t n) {
        if (!n) return;
        const auto* bytes = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), bytes, bytes + n);
    }
    void Vec(const D3DXVECTOR3& v) {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    // Row by row, 16 floats or 64 bytes; Reader::Matrix fills them in the same order.
    void Matrix(const D3DXMATRIX& m) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) F32(m.m[r][c]);
    }
    void Colour(const D3DCOLORVALUE& c) {
        F32(c.r);
        F32(c.g);
        F32(c.b);
        F32(c.a);
    }
    void Material(const D3DMATERIAL9& m) {
        Colour(m.Diffuse);
        Colour(m.Ambient);
        Colour(m.Specular);
        Colour(m.Emissive);
        F32(m.Power);
    }
    // Length first, then the bytes without a closing null. Inside a chunk the size therefore
    // counts 4 more than the text: "arm" gives chunk size 7, length 3, three letters.
    void String(const std::string& s) {
        I32(int32_t(s.size()));
        Put(s.data(), s.size());
    }
    void EndMark() {
        I32(0);
        I32(0);
    }
    // A chunk whose size is patched by Close.
    std::size_t Open(int32_t code) {
        // Returns the offset of the size field and not a pointer, since later writes can move the
        // vector's storage. The 0 written here stands until Close gets the same offset.
        I32(code);
        const std::size_t at = out_.size();
        I32(0);
        return at;
    }
    void Close(std::size_t at) {
        // The size counts the payload alone, without the code and the size field. A chunk begun at
        // 100 has at = 104 and its payload from 108; with 12 bytes of payload the vector ends at
        // 120, and 120 - 104 - 4 = 12.
        const int32_t size = int32_t(out_.size() - at - 4);
        std::memcpy(out_.data() + at, &size, 4);
    }
    void IntChunk(int32_t code, int32_t v) {
        I32(code);
        I32(4);
        I32(v);
    }
    void FloatChunk(int32_t code, float v) {
        I32(code);
        I32(4);
        F32(v);
    }
    void ByteChunk(int32_t code, BYTE v) {
        I32(code);
        I32(1);
        Byte(v);
    }
    void VecChunk(int32_t code, const D3DXVECTOR3& v) {
        I32(code);
        I32(12);
        Vec(v);
    }
    void StringChunk(int32_t code, const std::string& s) {
        const std::size_t at = Open(code);
        String(s);
        Close(at);
    }

private:
    std::vector<uint8_t>& out_;
};

// Declared ahead because frames and meshes nest both ways: a frame holds a mesh, and a mesh holds
// pose frames.
void WriteFrame(Writer& w, const FrameRecord* frame, int depth);

// The order of the chunks matters here. ReadMesh sizes vertices, indices and lists from count
// chunks it has already met, so stride and counts must go out before the data they describe.
void WriteMesh(Writer& w, const MeshRecord* mesh, int depth) {
    // A lone end mark is how a frame without a mesh is stored; ReadMesh takes it as success with
    // the slot left null.
    if (!mesh) {
        w.EndMark();
        return;
    }
    // Multiplied in 64 bits, so a large stride and count can't wrap to a small number and pass the
    // test below.
    const int64_t vertexBytes = int64_t(mesh->stride) * mesh->vertexCount;
    // Data longer than the counts is accepted and its surplus is not written; data shorter than
    // the counts would be read past its end, so it refuses the whole block.
    if (mesh->stride < 0 || mesh->vertexCount < 0 || mesh->indexCount < 0 ||
        int64_t(mesh->vertexData.size()) < vertexBytes || int64_t(mesh->indexData.size()) < mesh->indexCount) {
        w.ok = false;
        return;
    }
    w.IntChunk(kMeshFvf, int32_t(mesh->fvf));
    w.IntChunk(kMeshStride, mesh->stride);
    w.IntChunk(kMeshVertexCount, mesh->vertexCount);
    w.IntChunk(kMeshIndexCount, mesh->indexCount);
    if (mesh->fvf == 0) {
        // Its size field says 4; 65 elements follow, padded with end markers.
        w.I32(kMeshDeclaration);
        // The size field doesn't cover the elements, so this chunk can't be skipped by its size.
        // ReadMesh knows that and reads the full number of elements without looking at the size.
        w.I32(4);
        D3DVERTEXELEMENT9 elements[model::kDeclarationElements];
        // Filling the array with end markers first means a declaration given without one still
        // ends properly, provided it is shorter than the array.
        for (D3DVERTEXELEMENT9& e : elements) e = D3DVERTEXELEMENT9 D3DDECL_END();
        const std::size_t n = std::min<std::size_t>(mesh->declaration.size(), model::kDeclarationElements);
        for (std::size_t i = 0; i < n; ++i) elements[i] = mesh->declaration[i];
        for (const D3DVERTEXELEMENT9& e : elements) {
            // Field by field, 2 + 2 + 1 + 1 + 1 + 1 = 8 bytes an element, in the order ReadMesh
            // takes them.
            w.Put(&e.Stream, 2);
            w.Put(&e.Offset, 2);
            w.Byte(e.Type);
            w.Byte(e.Method);
            w.Byte(e.Usage);
            w.Byte(e.UsageIndex);
        }
    }
    // The chunk's size covers just the count; the pose frames follow behind it. As with the
    // declaration, a reader has to read them and can't step over them by size.
    w.IntChunk(kMeshPoses, int32_t(mesh->poseFrames.size()));
    for (const auto& pose : mesh->poseFrames) {
        // WriteFrame would store a null pose as an empty frame, which ReadMesh refuses, so the
        // block is given up here already.
        if (!pose) {
            w.ok = false;
            return;
        }
        WriteFrame(w, pose.get(), depth + 1);
    }
    w.I32(kMeshVertices);
    w.I32(int32_t(vertexBytes));
    w.Put(mesh->vertexData.data(), std::size_t(vertexBytes));
    // Without indices the chunk is left out. Otherwise the 32-bit indices are narrowed to 16 bits,
    // and one above 65535 refuses the block, because cutting it would point at a different vertex.
    if (mesh->indexCount) {
        w.I32(kMeshIndices);
        w.I32(mesh->indexCount * 2);
        std::vector<uint16_t> narrow(std::size_t(mesh->indexCount));
        for (std::size_t i = 0; i < narrow.size(); ++i) {
            const uint32_t index = mesh->indexData[i];
            if (index > 0xFFFF) {
                w.ok = false;
                return;
            }
            narrow[i] = uint16_t(index);
        }
        w.Put(narrow.data(), 2 * narrow.size());
    }
    w.IntChunk(kMeshPrimitiveType, mesh->primitiveType);
    w.IntChunk(kMeshDrawVertices, mesh->drawVertexCount);
    w.IntChunk(kMeshDrawPrimitives, mesh->drawPrimitiveCount);
    // The count stands outside the list and before it: ReadList needs it to know how many entries
    // to expect.
    w.IntChunk(kMeshBoneCount, int32_t(mesh->bones.size()));
    std::size_t list = w.Open(kMeshBones);
    for (const BoneRecord& b : mesh->bones) {
        // The smallest of the three is written, so the stored count fits both lists. With
        // influenceCount 5, four vertices and six weights, c is 4; a negative influenceCount
        // counts as 0.
        const int32_t c = int32_t(
            std::min({std::size_t(std::max(b.influenceCount, 0)), b.vertices.size(), b.weights.size()}));
        w.StringChunk(kBoneName, b.name);
        w.IntChunk(kBoneCount, c);
        if (c) {
            w.I32(kBoneVertices);
            w.I32(c * 4);
            for (int32_t i = 0; i < c; ++i) w.I32(b.vertices[std::size_t(i)]);
            w.I32(kBoneWeights);
            w.I32(c * 4);
            for (int32_t i = 0; i < c; ++i) w.F32(b.weights[std::size_t(i)]);
        }
        const std::size_t at = w.Open(kBoneOffset);
        w.Matrix(b.offset);
        w.Close(at);
        // This mark ends one bone, the one after the loop ends the list. A list without bones is
        // thus a single end mark.
        w.EndMark();
    }
    w.EndMark();
    w.Close(list);
    w.ByteChunk(kMeshMaterialSet, mesh->materialSet);
    w.I32(kMeshMaterial);
    w.I32(kMaterialBytes);
    w.Material(mesh->material);
    w.IntChunk(kMeshTextureCount, int32_t(mesh->textures.size()));
    list = w.Open(kMeshTextures);
    for (const TextureSlot& t : mesh->textures) {
        w.StringChunk(kSlotName, t.name);
        // The position in this array decides the chunk code: stage is 142, further2 is 153.
        // ReadMesh keeps the same array, and both must change together.
        const int fields[12] = {t.stage,     t.colourOperation, t.colourArgument1, t.colourArgument2,
                                t.addressU,  t.addressV,        t.magnification,   t.minification,
                                t.mipFilter, t.coordinateMode,  t.further1,        t.further2};
        for (int i = 0; i < 12; ++i) w.IntChunk(kSlotName + 1 + i, fields[i]);
        w.EndMark();
    }
    w.EndMark();
    w.Close(list);
    w.ByteChunk(kMeshMultiMaterial, mesh->multiMaterial);
    w.IntChunk(kMeshGroupCount, int32_t(mesh->materialGroups.size()));
    list = w.Open(kMeshGroups);
    for (const MultiMaterialRecord& g : mesh->materialGroups) {
        w.StringChunk(kGroupName, g.name);
        w.I32(kGroupMaterial);
        w.I32(kMaterialBytes);
        w.Material(g.material);
        w.IntChunk(kGroupStart, g.startIndex);
        w.IntChunk(kGroupIndexCount, g.indexCount);
        w.IntChunk(kGroupTriangles, g.triangleCount);
        w.EndMark();
    }
    w.EndMark();
    w.Close(list);
    // Same order as the codes from kMeshWireframe on; swapping two entries would swap their
    // meaning in the block.
    const BYTE bytes[6] = {mesh->wireframe, mesh->lighting, mesh->culling,
                           mesh->fog,       mesh->ambient,  mesh->transparency};
    for (int i = 0; i < 6; ++i) w.ByteChunk(kMeshWireframe + i, bytes[i]);
    w.ByteChunk(kMeshGhost, mesh->ghost);
    w.IntChunk(kMeshGhostMode, mesh->ghostMode);
    w.ByteChunk(kMeshVisible, mesh->visible);
    w.ByteChunk(kMeshFixedTransform, mesh->chainedTransform);
    // The chunk's presence is itself the flag: ReadMesh sets usesShader when it meets it, even if
    // the name is empty. That is why a mesh without a shader must not write it.
    if (mesh->usesShader) w.StringChunk(kMeshEffectFile, mesh->effectFile);
    w.IntChunk(kMeshFormatValue, mesh->bounds.formatValue);
    w.ByteChunk(kMeshDepthBiasOn, mesh->depthBiasOn);
    w.FloatChunk(kMeshDepthBias1, mesh->slopeScaleBias);
    w.FloatChunk(kMeshDepthBias2, mesh->depthBias);
    w.ByteChunk(kMeshDepthRead, mesh->depthRead);
    w.ByteChunk(kMeshDepthWrite, mesh->depthWrite);
    w.IntChunk(kMeshAlphaTest, mesh->alphaTestMode);
    w.EndMark();
}

// A sibling is written inside its elder's chunk; the chain is walked by a loop, so only
// frames inside one another count towards the nesting cap.
void WriteFrame(Writer& w, const FrameRecord* frame, int depth) {
    // A null frame passes at whatever depth, since it costs one end mark and no further nesting;
    // the reader tests in the same order.
    if (frame && depth >= kMaxVxoNesting) {
        w.ok = false;
        return;
    }
    // Keeps, for each frame of the chain, where its sibling chunk's size goes and the frame
    // itself, whose offset, rotation and scale can be written only after its younger siblings are
    // complete.
    std::vector<std::pair<std::size_t, const FrameRecord*>> open;  // sibling chunks left open
    // For siblings A and B the bytes run: A's name, matrix, mesh and child, A's sibling chunk
    // opened, the same for B, an end mark, then B's last chunks and end mark, then A's.
    for (; frame && w.ok; frame = frame->sibling) {
        w.StringChunk(kFrameName, frame->name);
        w.I32(kFrameMatrix);
        w.I32(64);
        w.Matrix(frame->base);
        std::size_t at = w.Open(kFrameMesh);
        WriteMesh(w, frame->mesh, depth + 1);
        w.Close(at);
        at = w.Open(kFrameChild);
        if (frame->child) WriteFrame(w, frame->child, depth + 1);
        else w.EndMark();
        w.Close(at);
        open.emplace_back(w.Open(kFrameSibling), frame);
    }
    w.EndMark();  // the last frame's empty sibling, or the empty frame itself
    // From the youngest back to the eldest: an elder's sibling chunk contains the younger frame's
    // last chunks and end mark, so its size is known only once those are written.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        w.Close(it->first);
        w.VecChunk(kFrameOffset, it->second->offset);
        w.VecChunk(kFrameRotation, it->second->rotation);
        w.VecChunk(kFrameScale, it->second->scale);
        w.EndMark();
    }
}

// One track's chunks up to its next track.
void WriteTrackBody(Writer& w, const AnimationRecord* track) {
    w.StringChunk(kTrackName, track->name);
    // Shared by position and scale keys, which have the same key type. The count chunk is written
    // even for 0, the key chunk only when there are keys.
    auto positions = [&](int32_t countCode, int32_t code, const std::vector<model::PositionKey>& keys) {
        w.IntChunk(countCode, int32_t(keys.size()));
        if (keys.empty()) return;
        w.I32(code);
        w.I32(int32_t(keys.size()) * kPositionKeyBytes);
        for (const model::PositionKey& k : keys) {
            w.U32(k.time);
            w.Vec(k.value);
            w.Vec(k.change);
        }
    };
    positions(kTrackPositionCount, kTrackPositions, track->positionKeys);
    w.IntChunk(kTrackRotationCount, int32_t(track->rotationKeys.size()));
    if (!track->rotationKeys.empty()) {
        w.I32(kTrackRotations);
        w.I32(int32_t(track->rotationKeys.size()) * kRotationKeyBytes);
        for (const model::RotationKey& k : track->rotationKeys) {
            w.U32(k.time);
            w.F32(k.value.x);
            w.F32(k.value.y);
            w.F32(k.value.z);
            w.F32(k.value.w);
        }
    }
    positions(kTrackScaleCount, kTrackScales, track->scaleKeys);
    w.IntChunk(kTrackMatrixCount, int32_t(track->matrixKeys.size()));
    if (!track->matrixKeys.empty()) {
        w.I32(kTrackMatrices);
        w.I32(int32_t(track->matrixKeys.size()) * kMatrixKeyBytes);
        for (const model::MatrixKey& k : track->matrixKeys) {
            w.U32(k.time);
            w.Matrix(k.value);
            w.Matrix(k.change);
        }
    }
    // Only a keyframed value of 0 is stored, together with the sampled frames and matrices. For
    // another value nothing is written, and the reader's new record keeps its default.
    if (track->keyframed == 0) {
        const std::size_t at = w.Open(kTrackKeyframed);
        w.I32(0);
        w.Close(at);
        w.IntChunk(kTrackFrameCount, int32_t(track->sampledFrames.size()));
        w.I32(kTrackFrames);
        w.I32(int32_t(track->sampledFrames.size()) * 4);
        for (int f : track->sampledFrames) w.I32(f);
        const std::size_t tables = track->sampledMatrices.size();
        // One table size is stored for all the tables, taken from the first, so tables of unequal
        // length can't be told apart on reading and refuse the block. Two tables of 3 matrices
        // give a payload of 2 * 3 * 64 = 384 bytes.
        const std::size_t perTable = tables ? track->sampledMatrices[0].size() : 0;
        for (const auto& t : track->sampledMatrices) {
            if (t.size() != perTable) w.ok = false;
        }
        w.IntChunk(kTrackTableCount, int32_t(tables));
        w.IntChunk(kTrackTableSize, int32_t(perTable));
        const std::size_t list = w.Open(kTrackTables);
        for (const auto& t : track->sampledMatrices)
            for (const D3DXMATRIX& m : t) w.Matrix(m);
        w.Close(list);
    }
}

// The next track is written inside the one before; the chain is walked by a loop.
void WriteTrack(Writer& w, const AnimationRecord* track) {
    // Offsets of the next-track chunks still open. For tracks A and B: A's body, the chunk opened,
    // B's body, B's end mark, the chunk closed, A's end mark.
    std::vector<std::size_t> open;
    for (; track && w.ok; track = track->next) {
        WriteTrackBody(w, track);
        if (track->next) open.push_back(w.Open(kTrackNext));
    }
    w.EndMark();
    // The innermost chunk closes first, because an outer one's size includes the inner track's end
    // mark.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        w.Close(*it);
        w.EndMark();
    }
}

void WriteAnimationSet(Writer& w, const AnimationSet* set) {
    // ReadAnimationSet reads the lone end mark as an object without animation and leaves its
    // pointer null.
    if (!set) {
        w.EndMark();
        return;
    }
    w.StringChunk(kSetName, set->name);
    w.IntChunk(kSetLength, set->length);
    if (set->firstTrack) {
        const std::size_t at = w.Open(kSetFirstTrack);
        WriteTrack(w, set->firstTrack);
        w.Close(at);
    }
    w.EndMark();
}

// ---- reading ----

struct ChunkHeader {
    int32_t code = 0;
    int32_t size = 0;
    // Both fields must be 0. A chunk of code 0 with a size is treated as an unknown one and
    // skipped.
    bool IsEnd() const { return code == 0 && size == 0; }
};

class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : in(data, size) {}
    ByteReader in;

    bool Ok() const { return in.Ok(); }
    bool Fail() { return in.Fail(); }
    // Reads without judging: past the end of the data the values mean nothing, so callers test
    // Ok() before they act on the header.
    ChunkHeader Header() {
        ChunkHeader h;
        h.code = in.I32();
        h.size = in.I32();
        return h;
    }
    bool SkipChunk(const ChunkHeader& h) {
        // A negative size has to be refused before the cast, which would turn -1 into an enormous
        // unsigned number.
        if (h.size < 0) return Fail();
        return in.Skip(std::size_t(h.size));
    }
    // A count of elements of elementSize bytes each, at most limit.
    bool Count(int32_t& out, int64_t limit, uint64_t elementSize) {
        // Tested for a negative value first, since the cast to unsigned would hide it.
        out = in.I32();
        if (out < 0) return Fail();
        return in.CheckCount(uint64_t(out), uint64_t(limit), elementSize);
    }
    // An empty string leaves the field as it was. A long one is read in full and cut afterwards,
    // so the reader stands behind the whole text and the next header is found where it should be.
    void String(std::string& field) {
        const int32_t n = in.I32();
        if (n < 0 || !in.CheckCount(uint64_t(n), uint64_t(INT32_MAX), 1)) {
            Fail();
            return;
        }
        std::string s = in.Text(std::size_t(n));
        if (n == 0 || !in.Ok()) return;
        if (s.size() > kVxoNameCapacity) s.resize(kVxoNameCapacity);
        field = std::move(s);
    }
    // Turns whatever non-zero byte is stored into 1; Mover::Flag does the same, so both ways of
    // loading yield equal records.
    BYTE Flag() { return in.U8() ? 1 : 0; }
    D3DXVECTOR3 Vec() {
        D3DXVECTOR3 v;
        v.x = in.F32();
        v.y = in.F32();
        v.z = in.F32();
        return v;
    }
    D3DXMATRIX Matrix() {
        D3DXMATRIX m;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) m.m[r][c] = in.F32();
        return m;
    }
    D3DCOLORVALUE Colour() {
        D3DCOLORVALUE c;
        c.r = in.F32();
        c.g = in.F32();
        c.b = in.F32();
        c.a = in.F32();
        return c;
    }
    D3DMATERIAL9 Material() {
        D3DMATERIAL9 m;
        m.Diffuse = Colour();
        m.Ambient = Colour();
        m.Specular = Colour();
        m.Emissive = Colour();
        m.Power = in.F32();
        return m;
    }
};

bool ReadFrame(Reader& r, std::unique_ptr<FrameRecord>& out, int depth);

// How many vertices, or indices for an indexed mesh, count primitives use: 4 triangles take 12 as
// a list and 6 as a strip, and 0 primitives take 0. An unknown type gives -1, which MeshIsWhole
// refuses. The 64-bit count and the cap at INT32_MAX keep a huge count from wrapping to a small
// need.
int PrimitiveVertices(int type, int64_t count) {
    switch (type) {
        case D3DPT_POINTLIST: return int(std::min<int64_t>(count, INT32_MAX));
        case D3DPT_LINELIST: return int(std::min<int64_t>(count * 2, INT32_MAX));
        case D3DPT_LINESTRIP: return int(std::min<int64_t>(count ? count + 1 : 0, INT32_MAX));
        case D3DPT_TRIANGLELIST: return int(std::min<int64_t>(count * 3, INT32_MAX));
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return int(std::min<int64_t>(count ? count + 2 : 0, INT32_MAX));
        default: return -1;
    }
}

// A mesh every later step can trust: data of its counts, a layout of its stride, indices and
// draw counts inside its vertices.
bool MeshIsWhole(const MeshRecord& m) {
    // Negative counts go first; the casts to unsigned and the products below rely on it.
    if (m.stride < 0 || m.vertexCount < 0 || m.indexCount < 0) return false;
    // Exact equality, not at least: Mover::Mesh cuts longer data to this size before it calls this
    // test.
    if (int64_t(m.vertexData.size()) != int64_t(m.stride) * m.vertexCount) return false;
    if (int64_t(m.indexData.size()) != m.indexCount) return false;
    // With no vertices, one index of whatever value is enough to refuse the mesh.
    for (uint32_t i : m.indexData)
        if (i >= uint32_t(m.vertexCount)) return false;
    // A mesh without vertices needs no layout. Otherwise an FVF must give exactly the stride,
    // while a declaration may describe less than the stride, leaving unused bytes at the end of
    // each vertex, but not more.
    if (m.vertexCount) {
        model::FvfLayout layout;
        if (m.fvf != 0) {
            if (!model::GetFvfLayout(m.fvf, layout) || layout.StrideBytes() != m.stride) return false;
        } else if (m.declaration.empty() || model::DeclarationStride(m.declaration) > m.stride) {
            return false;
        }
    }
    if (m.drawVertexCount < 0 || m.drawVertexCount > m.vertexCount || m.drawPrimitiveCount < 0) return false;
    // The need is held against the indices when there are some, else against the vertices: a list
    // of 12 triangles needs 36, so 36 indices pass and 35 don't.
    const int need = PrimitiveVertices(m.primitiveType, m.drawPrimitiveCount);
    if (need < 0 || need > (m.indexCount ? m.indexCount : m.vertexCount)) return false;
    return true;
}

// Reads count entries, each a run of chunks closed by an end mark, and then the list's own end
// mark. handle gets an entry and a chunk header and must consume that payload exactly; false from
// it refuses the list. Callers rule out a negative count first. out is replaced only when the
// whole list has been read.
template <typename Entry, typename Handle>
bool ReadList(Reader& r, int32_t count, std::vector<Entry>& out, Handle handle) {
    ChunkHeader h = r.Header();
    if (!r.Ok()) return false;
    // An end mark straight away is an empty list, which fits a count of 0 and contradicts another
    // one.
    if (h.IsEnd()) return count == 0 || r.Fail();
    // 8 bytes is the least an entry can take, its end mark. Checking this before the vector is
    // made stops a false count from reserving memory for entries that the data can't hold.
    if (!r.in.CheckCount(uint64_t(count), kMaxVxoListEntries, 8)) return false;
    std::vector<Entry> entries(static_cast<std::size_t>(count));
    for (Entry& e : entries) {
        while (r.Ok() && !h.IsEnd()) {
            if (!handle(e, h)) return r.Fail();
            h = r.Header();
        }
        // The inner loop stopped on the entry's end mark; this takes the next entry's first header
        // or, after the last entry, the end mark of the list.
        h = r.Header();
    }
    // Whatever still follows after count entries means the count was too small, and the list is
    // refused rather than cut.
    if (!r.Ok() || !h.IsEnd()) return r.Fail();
    out = std::move(entries);
    return true;
}

// Builds a new record and hands it to slot at the very end, so a failure on the way leaves slot as
// it was and frees the half-read mesh. The chunks may come in another order than the writer's, as
// long as a count precedes what it sizes.
bool ReadMesh(Reader& r, MeshRecord*& slot, int depth) {
    ChunkHeader h = r.Header();
    if (!r.Ok()) return false;
    if (h.IsEnd()) return true;
    if (depth >= kMaxVxoNesting) return r.Fail();
    auto mesh = std::make_unique<MeshRecord>();
    MeshRecord& m = *mesh;
    // Counts held until their list chunk arrives. If a count chunk is absent the value stays 0 and
    // only an empty list is accepted.
    int32_t bones = 0, slots = 0, groups = 0;
    while (r.Ok() && !h.IsEnd()) {
        switch (h.code) {
            case kMeshFvf: m.fvf = m.originalFvf = DWORD(r.in.U32()); break;
            case kMeshStride: m.stride = r.in.I32(); break;
            case kMeshVertexCount: m.vertexCount = r.in.I32(); break;
            case kMeshIndexCount: m.indexCount = r.in.I32(); break;
            // The full number of elements is read even after the end marker, because the padding
            // has to be consumed to reach the next header.
            case kMeshDeclaration: {
                m.declaration.clear();
                bool ended = false;
                for (int i = 0; i < model::kDeclarationElements; ++i) {
                    D3DVERTEXELEMENT9 e{};
                    e.Stream = r.in.U16();
                    e.Offset = r.in.U16();
                    e.Type = r.in.U8();
                    e.Method = r.in.U8();
                    e.Usage = r.in.U8();
                    e.UsageIndex = r.in.U8();
                    // The marker itself is kept as the last element, since ended turns true only
                    // after it has been added. A declaration without a marker is refused below.
                    if (!ended) m.declaration.push_back(e);
                    if (e.Stream == 0xFF) ended = true;
                }
                if (!ended) return r.Fail();
                break;
            }
            // The frames follow directly behind the count. An empty frame is refused, so
            // poseFrames holds no null entries, and a pose counts one level deeper towards the
            // nesting cap.
            case kMeshPoses: {
                int32_t n = 0;
                if (!r.Count(n, kMaxVxoListEntries, 8)) return false;
                m.poseFrames.clear();
                for (int32_t i = 0; i < n; ++i) {
                    std::unique_ptr<FrameRecord> pose;
                    if (!ReadFrame(r, pose, depth + 1)) return false;
                    if (!pose) return r.Fail();
                    m.poseFrames.push_back(std::move(pose));
                }
                m.poseCount = n;
                break;
            }
            case kMeshVertices: {
                // The length comes from stride times vertex count and not from the chunk's size:
                // 1000 vertices of 32 bytes are 32000 bytes. The product is checked against the
                // mesh limit before memory is taken.
                uint64_t bytes = 0;
                if (m.stride < 0 || m.vertexCount < 0 ||
                    !vantor::platform::CheckedProduct(uint64_t(m.stride), uint64_t(m.vertexCount),
                                                      uint64_t(model::kMaxMeshBytes), bytes) ||
                    !r.in.CheckCount(bytes, uint64_t(model::kMaxMeshBytes), 1))
                    return r.Fail();
                if (!r.in.Need(std::size_t(bytes))) return r.Fail();
                m.vertexData.assign(r.in.Here(), r.in.Here() + bytes);
                r.in.Skip(std::size_t(bytes));
                break;
            }
            case kMeshIndices:
                // Without a count met before it there is nothing to size the indices by, so the
                // chunk is stepped over by its own size.
                if (m.indexCount == 0) {
                    if (!r.SkipChunk(h)) return false;
                    break;
                }
                if (m.indexCount < 0 || !r.in.CheckCount(uint64_t(m.indexCount), model::kMaxIndices32, 2))
                    return r.Fail();
                if (!r.in.Need(2 * std::size_t(m.indexCount))) return r.Fail();
                m.indexData.resize(std::size_t(m.indexCount));
                // Two bytes each, low byte first, widened to 32 bits: 0x34 0x12 becomes 0x1234.
                // Here() is read directly, which is why Need is asked for the whole run
                // beforehand.
                for (std::size_t i = 0; i < m.indexData.size(); ++i) {
                    const uint8_t* at = r.in.Here() + 2 * i;
                    m.indexData[i] = uint32_t(at[0]) | uint32_t(at[1]) << 8;
                }
                r.in.Skip(2 * std::size_t(m.indexCount));
                break;
            case kMeshPrimitiveType: m.primitiveType = r.in.I32(); break;
            case kMeshDrawVertices: m.drawVertexCount = r.in.I32(); break;
            case kMeshDrawPrimitives: m.drawPrimitiveCount = r.in.I32(); break;
            case kMeshBoneCount: bones = r.in.I32(); break;
            case kMeshBones:
                if (bones < 0) return r.Fail();
                if (!ReadList(r, bones, m.bones, [&](BoneRecord& b, const ChunkHeader& e) {
                        switch (e.code) {
                            case kBoneName: r.String(b.name); break;
                            case kBoneCount:
                                // Sizes both lists of the bone, so this chunk must stand before
                                // them; the writer puts it right behind the name.
                                b.influenceCount = r.in.I32();
                                if (b.influenceCount < 0) return false;
                                break;
                            case kBoneVertices:
                            case kBoneWeights: {
                                if (!r.in.CheckCount(uint64_t(b.influenceCount), kMaxVxoListEntries * 64ull, 4))
                                    return false;
                                if (e.code == kBoneVertices) {
                                    b.vertices.resize(std::size_t(b.influenceCount));
                                    for (int& v : b.vertices) v = r.in.I32();
                                } else {
                                    b.weights.resize(std::size_t(b.influenceCount));
                                    for (float& v : b.weights) v = r.in.F32();
                                }
                                break;
                            }
                            case kBoneOffset: b.offset = r.Matrix(); break;
                            default: return r.SkipChunk(e);
                        }
                        return r.Ok();
                    }))
                    return false;
                break;
            case kMeshMaterialSet: m.materialSet = r.Flag(); break;
            case kMeshMaterial: m.material = r.Material(); break;
            case kMeshTextureCount: slots = r.in.I32(); break;
            case kMeshTextures:
                if (slots < 0) return r.Fail();
                if (!ReadList(r, slots, m.textures, [&](TextureSlot& t, const ChunkHeader& e) {
                        // Must list the fields in the writer's order. Code 145 gives 145 - 141 - 1
                        // = 3, the second colour argument.
                        int* fields[12] = {&t.stage,     &t.colourOperation, &t.colourArgument1, &t.colourArgument2,
                                           &t.addressU,  &t.addressV,        &t.magnification,   &t.minification,
                                           &t.mipFilter, &t.coordinateMode,  &t.further1,        &t.further2};
                        if (e.code == kSlotName) r.String(t.name);
                        else if (e.code > kSlotName && e.code <= kSlotName + 12)
                            *fields[e.code - kSlotName - 1] = r.in.I32();
                        else return r.SkipChunk(e);
                        return r.Ok();
                    }))
                    return false;
                break;
            case kMeshMultiMaterial: m.multiMaterial = r.Flag(); break;
            case kMeshGroupCount: groups = r.in.I32(); break;
            case kMeshGroups:
                if (groups < 0) return r.Fail();
                if (!ReadList(r, groups, m.materialGroups, [&](MultiMaterialRecord& g, const ChunkHeader& e) {
                        switch (e.code) {
                            case kGroupName: r.String(g.name); break;
                            case kGroupMaterial: g.material = r.Material(); break;
                            case kGroupStart: g.startIndex = r.in.I32(); break;
                            case kGroupIndexCount: g.indexCount = r.in.I32(); break;
                            case kGroupTriangles: g.triangleCount = r.in.I32(); break;
                            default: return r.SkipChunk(e);
                        }
                        return r.Ok();
                    }))
                    return false;
                break;
            case kMeshWireframe: m.wireframe = r.Flag(); break;
            case kMeshLighting: m.lighting = r.Flag(); break;
            case kMeshCulling: m.culling = r.Flag(); break;
            case kMeshFog: m.fog = r.Flag(); break;
            case kMeshAmbient: m.ambient = r.Flag(); break;
            case kMeshTransparency: m.transparency = r.Flag(); break;
            case kMeshGhost: m.ghost = r.Flag(); break;
            case kMeshGhostMode: m.ghostMode = r.in.I32(); break;
            case kMeshVisible: m.visible = r.Flag(); break;
            case kMeshFixedTransform: m.chainedTransform = r.Flag(); break;
            // Sets usesShader by the chunk being there, as it has no flag of its own.
            case kMeshEffectFile:
                r.String(m.effectFile);
                m.usesShader = 1;
                break;
            case kMeshFormatValue: m.bounds.formatValue = r.in.I32(); break;
            case kMeshDepthBiasOn: m.depthBiasOn = r.Flag(); break;
            case kMeshDepthBias1: m.slopeScaleBias = r.in.F32(); break;
            case kMeshDepthBias2: m.depthBias = r.in.F32(); break;
            case kMeshDepthRead: m.depthRead = r.Flag(); break;
            case kMeshDepthWrite: m.depthWrite = r.Flag(); break;
            case kMeshAlphaTest: m.alphaTestMode = r.in.I32(); break;
            default:
                if (!r.SkipChunk(h)) return false;
        }
        h = r.Header();
    }
    if (!r.Ok()) return false;
    // Taken from the lists as read, so these counts can't disagree with them.
    m.boneCount = int(m.bones.size());
    m.textureCount = int(m.textures.size());
    m.materialGroupCount = int(m.materialGroups.size());
    // Held back until the last chunk, when indexCount is final. A group starting at 300 with 60
    // indices needs at least 360 in the mesh; the sum is made in 64 bits so it can't wrap.
    for (const MultiMaterialRecord& g : m.materialGroups) {
        if (g.startIndex < 0 || g.indexCount < 0 || int64_t(g.startIndex) + g.indexCount > m.indexCount)
            return r.Fail();
    }
    if (!MeshIsWhole(m)) return r.Fail();
    slot = mesh.release();
    return true;
}

// A sibling's chunks stand inside its elder's, before the elder's last chunks: the chain is
// read by a loop, the elders kept aside until their younger sibling ends, so only frames
// inside one another count towards the nesting cap.
bool ReadFrame(Reader& r, std::unique_ptr<FrameRecord>& out, int depth) {
    ChunkHeader h = r.Header();
    if (!r.Ok()) return false;
    // No frame is a success too: out stays empty, and the caller decides whether that is allowed.
    if (h.IsEnd()) return true;
    if (depth >= kMaxVxoNesting) return r.Fail();
    // A stack of the frames whose sibling chunk is still being read, the eldest at the bottom.
    std::vector<std::unique_ptr<FrameRecord>> elders;
    auto frame = std::make_unique<FrameRecord>();
    while (true) {
        bool younger = false;
        while (r.Ok() && !h.IsEnd() && !younger) {
            switch (h.code) {
                case kFrameName: r.String(frame->name); break;
                case kFrameMatrix: frame->base = r.Matrix(); break;
                case kFrameMesh:
                    // A second mesh for one frame is refused, since storing it would lose the
                    // pointer to the first. The child and sibling cases do the same.
                    if (frame->mesh) return r.Fail();
                    if (!ReadMesh(r, frame->mesh, depth + 1)) return false;
                    break;
                case kFrameChild: {
                    if (frame->child) return r.Fail();
                    std::unique_ptr<FrameRecord> next;
                    if (!ReadFrame(r, next, depth + 1)) return false;
                    frame->child = next.release();
                    break;
                }
                case kFrameSibling: {
                    if (frame->sibling) return r.Fail();
                    // The sibling chunk's first header decides: an end mark means no sibling, and
                    // the frame's own chunks go on after it.
                    const ChunkHeader first = r.Header();
                    if (!r.Ok()) return false;
                    if (first.IsEnd()) break;  // no sibling
                    elders.push_back(std::move(frame));
                    frame = std::make_unique<FrameRecord>();
                    // The younger frame's first header is already in h. The continue therefore
                    // skips the header read at the loop's foot, which would lose that chunk.
                    h = first;
                    younger = true;
                    continue;
                }
                case kFrameOffset: frame->offset = r.Vec(); break;
                case kFrameRotation: frame->rotation = r.Vec(); break;
                case kFrameScale: frame->scale = r.Vec(); break;
                default:
                    if (!r.SkipChunk(h)) return false;
            }
            h = r.Header();
        }
        if (younger) continue;
        if (!r.Ok()) return false;
        // The frame in hand has met its end mark. With no elders left it is the first of the
        // chain, the one to hand back.
        if (elders.empty()) break;
        std::unique_ptr<FrameRecord> elder = std::move(elders.back());
        elders.pop_back();
        // The younger frame is finished, so its elder takes it as sibling and becomes the current
        // frame again. The next header belongs to the elder, normally its offset chunk.
        elder->sibling = frame.release();
        frame = std::move(elder);
        h = r.Header();
    }
    out = std::move(frame);
    return true;
}

// One track's chunks, from its first header h; a next track's chunk stops the reading with
// next set (the rest of this track's chunks follow the next track's end).
bool ReadTrackChunks(Reader& r, ChunkHeader h, std::unique_ptr<AnimationRecord>& track, bool& next) {
    next = false;
    AnimationRecord& t = *track;
    // The counts are locals and start at 0 on each call. ReadTrack calls again for chunks that
    // stand behind a next track, so a key chunk there needs its count repeated there.
    int32_t positions = 0, rotations = 0, scales = 0, matrices = 0, frames = 0, tables = 0, perTable = 0;
    // Used for positions and scales alike; the caller has already refused a negative n, which the
    // cast would make huge.
    auto readPositions = [&](int32_t n, std::vector<model::PositionKey>& keys) {
        if (!r.in.CheckCount(uint64_t(n), kMaxVxoListEntries * 64ull, kPositionKeyBytes)) return false;
        keys.resize(std::size_t(n));
        for (model::PositionKey& k : keys) {
            k.time = r.in.U32();
            k.value = r.Vec();
            k.change = r.Vec();
        }
        return r.Ok();
    };
    while (r.Ok() && !h.IsEnd()) {
        switch (h.code) {
            case kTrackName: r.String(t.name); break;
            case kTrackPositionCount: positions = r.in.I32(); break;
            case kTrackRotationCount: rotations = r.in.I32(); break;
            case kTrackScaleCount: scales = r.in.I32(); break;
            case kTrackMatrixCount: matrices = r.in.I32(); break;
            case kTrackPositions:
                if (positions < 0 || !readPositions(positions, t.positionKeys)) return r.Fail();
                break;
            case kTrackScales:
                if (scales < 0 || !readPositions(scales, t.scaleKeys)) return r.Fail();
                break;
            case kTrackRotations:
                if (rotations < 0 ||
                    !r.in.CheckCount(uint64_t(rotations), kMaxVxoListEntries * 64ull, kRotationKeyBytes))
                    return r.Fail();
                t.rotationKeys.resize(std::size_t(rotations));
                for (model::RotationKey& k : t.rotationKeys) {
                    k.time = r.in.U32();
                    k.value.x = r.in.F32();
                    k.value.y = r.in.F32();
                    k.value.z = r.in.F32();
                    k.value.w = r.in.F32();
                }
                break;
            case kTrackMatrices:
                if (matrices < 0 || !r.in.CheckCount(uint64_t(matrices), kMaxVxoListEntries * 64ull, kMatrixKeyBytes))
                    return r.Fail();
                t.matrixKeys.resize(std::size_t(matrices));
                for (model::MatrixKey& k : t.matrixKeys) {
                    k.time = r.in.U32();
                    k.value = r.Matrix();
                    k.change = r.Matrix();
                }
                break;
            case kTrackKeyframed: t.keyframed = r.in.I32(); break;
            case kTrackFrameCount: frames = r.in.I32(); break;
            case kTrackFrames:
                if (frames < 0 || !r.in.CheckCount(uint64_t(frames), kMaxVxoListEntries * 64ull, 4)) return r.Fail();
                t.sampledFrames.resize(std::size_t(frames));
                for (int& f : t.sampledFrames) f = r.in.I32();
                break;
            case kTrackTableCount: tables = r.in.I32(); break;
            case kTrackTableSize: perTable = r.in.I32(); break;
            case kTrackTables: {
                // Receives the number of matrices over all tables, which is then checked at 64
                // bytes each before the tables are made: 2 tables of 30 are 60 matrices or 3840
                // bytes.
                uint64_t total = 0;
                // Tables of no matrices cost no bytes: their count is bounded on its own.
                if (tables < 0 || perTable < 0 || tables > kMaxVxoListEntries || perTable > kMaxVxoListEntries ||
                    !vantor::platform::CheckedProduct(uint64_t(tables), uint64_t(perTable), kMaxVxoListEntries * 64ull,
                                                      total) ||
                    !r.in.CheckCount(total, kMaxVxoListEntries * 64ull, 64))
                    return r.Fail();
                t.sampledMatrices.assign(std::size_t(tables), std::vector<D3DXMATRIX>(std::size_t(perTable)));
                for (auto& table : t.sampledMatrices)
                    for (D3DXMATRIX& m : table) m = r.Matrix();
                break;
            }
            case kTrackNext:
                // Stops before the next track's first header, so that ReadTrack can read it and
                // see whether a track follows.
                if (t.next) return r.Fail();
                next = true;
                return r.Ok();
            default:
                if (!r.SkipChunk(h)) return false;
        }
        h = r.Header();
    }
    return r.Ok();
}

// The tracks one after another: each next track's chunks stand inside the one before, read
// by a loop with the earlier tracks kept aside.
bool ReadTrack(Reader& r, AnimationRecord*& slot) {
    ChunkHeader h = r.Header();
    if (!r.Ok()) return false;
    if (h.IsEnd()) return true;
    // The tracks that wait for their next one to end, the first of the chain at the bottom.
    std::vector<std::unique_ptr<AnimationRecord>> earlier;
    auto track = std::make_unique<AnimationRecord>();
    while (true) {
        bool next = false;
        if (!ReadTrackChunks(r, h, track, next)) return false;
        // A real track inside sets the current one aside and starts a new record with the header
        // just read.
        if (next) {
            h = r.Header();
            if (!r.Ok()) return false;
            if (!h.IsEnd()) {
                earlier.push_back(std::move(track));
                track = std::make_unique<AnimationRecord>();
                continue;
            }
            h = r.Header();  // an empty next track: this track's chunks go on
            continue;
        }
        if (earlier.empty()) break;
        std::unique_ptr<AnimationRecord> before = std::move(earlier.back());
        earlier.pop_back();
        // Links the finished track behind the one that contains it. The header read next belongs
        // to that earlier track; if it is the end mark, ReadTrackChunks returns at once and the
        // chain unwinds one more step.
        before->next = track.release();
        track = std::move(before);
        h = r.Header();
        if (!r.Ok()) return false;
    }
    slot = track.release();
    return true;
}

bool ReadAnimationSet(Reader& r, AnimationSet*& slot) {
    ChunkHeader h = r.Header();
    if (!r.Ok()) return false;
    if (h.IsEnd()) return true;
    auto set = std::make_unique<AnimationSet>();
    while (r.Ok() && !h.IsEnd()) {
        switch (h.code) {
            case kSetName: r.String(set->name); break;
            case kSetLength:
                set->length = r.in.I32();
                // The writer doesn't test this range, so a set with a longer length can be written
                // but not read back; Mover::Set refuses it as well.
                if (set->length < 0 || set->length > kMaxAnimationFrames) return r.Fail();
                break;
            case kSetFirstTrack:
                if (set->firstTrack) return r.Fail();
                if (!ReadTrack(r, set->firstTrack)) return false;
                break;
            default:
                if (!r.SkipChunk(h)) return false;
        }
        h = r.Header();
    }
    if (!r.Ok()) return false;
    slot = set.release();
    return true;
}

// Parents aren't stored in the block and are rebuilt from the child lists once the tree stands. No
// parent is set here for the root or its siblings.
void LinkParents(FrameRecord* root) {
    model::ForEachFrame(root, [](FrameRecord* f) {
        for (FrameRecord* c = f->child; c; c = c->sibling) c->parent = f;
    });
}

// ---- handing over without the bytes ----

// Moves an object's contents into new records as the writer and then the reader carry them:
// only what the block holds, each field as the reader makes it (names cut to their capacity,
// flags made 0 or 1, counts from the lists), refused wherever either would refuse. bytes
// counts what the writer would write, for the block's size bound.
class Mover {
public:
    // Once false it stays so and the whole move is refused. The source is spent either way: names
    // and arrays moved before the refusal don't go back.
    bool ok = true;
    // 64 bits wide, so the sum can pass INT32_MAX without wrapping and be refused at the end.
    uint64_t bytes = 0;

    // Copies a chain of siblings by a loop and goes down into children by recursion, with the same
    // depth rule as WriteFrame and ReadFrame.
    std::unique_ptr<FrameRecord> Frames(FrameRecord* first, int depth) {
        bytes += kEndBytes;  // the chain's last, empty sibling (or the empty frame)
        if (!first) return nullptr;
        if (depth >= kMaxVxoNesting) return Fail<FrameRecord>();
        std::unique_ptr<FrameRecord> head;
        FrameRecord* last = nullptr;
        for (FrameRecord* f = first; f && ok; f = f->sibling) {
            // The name chunk, the matrix chunk of 8 + 64, the headers of the mesh, child and
            // sibling chunks, three vector chunks and the end mark: 164 bytes plus the name's.
            // What lies inside the mesh, child and sibling chunks is added where it is moved.
            bytes += StringBytes(f->name) + 8 + 64 + 3 * kOpenBytes + 3 * kVecBytes + kEndBytes;
            auto frame = std::make_unique<FrameRecord>();
            frame->name = Name(f->name);
            frame->base = f->base;
            frame->mesh = Mesh(f->mesh, depth + 1).release();
            frame->child = Frames(f->child, depth + 1).release();
            frame->offset = f->offset;
            frame->rotation = f->rotation;
            frame->scale = f->scale;
            // Noted before ownership passes to the sibling pointer or to head, since frame is
            // empty after that.
            FrameRecord* made = frame.get();
            if (last) last->sibling = frame.release();
            else head = std::move(frame);
            last = made;
        }
        if (!ok) return nullptr;
        return head;
    }

    std::unique_ptr<AnimationSet> Set(AnimationSet* s) {
        bytes += kEndBytes;
        if (!s) return nullptr;
        bytes += StringBytes(s->name) + kIntBytes;
        // This limit is the reader's; it has to be repeated here because no reader runs on this
        // path.
        if (s->length < 0 || s->length > kMaxAnimationFrames) return Fail<AnimationSet>();
        auto set = std::make_unique<AnimationSet>();
        set->name = Name(s->name);
        set->length = s->length;
        if (s->firstTrack) {
            // The first track's chunk header and the last track's end mark. Each track with a next
            // one adds a header and an end mark, so two tracks cost 32 bytes beside their bodies.
            bytes += kOpenBytes + kEndBytes;
            // Points at the place where the next track belongs, first in the set and then in the
            // track just made, which keeps the chain in its order.
            AnimationRecord** slot = &set->firstTrack;
            for (AnimationRecord* t = s->firstTrack; t && ok; t = t->next) {
                bytes += t->next ? kOpenBytes + kEndBytes : 0;  // the next track's chunk
                *slot = Track(*t).release();
                if (*slot) slot = &(*slot)->next;
            }
        }
        if (!ok) return nullptr;
        return set;
    }

private:
    // Sizes with the 8-byte header included: an int chunk 8 + 4, a flag 8 + 1, a vector 8 + 12.
    // They must follow the Writer's methods, or the size reported to the caller drifts from the
    // real block.
    static constexpr uint64_t kEndBytes = 8, kOpenBytes = 8, kIntBytes = 12, kFlagBytes = 9, kVecBytes = 20;
    // Code, size and length, 4 bytes each, then the text. It must be taken before Name, which cuts
    // and empties the string, because the writer stores the name uncut.
    static uint64_t StringBytes(const std::string& s) { return 12 + s.size(); }

    template <typename Record>
    std::unique_ptr<Record> Fail() {
        ok = false;
        return nullptr;
    }
    std::string Name(std::string& s) {
        if (s.size() > INT32_MAX) ok = false;
        if (s.size() > kVxoNameCapacity) s.resize(kVxoNameCapacity);
        return std::move(s);
    }
    static BYTE Flag(BYTE b) { return b ? 1 : 0; }
    // Also false after an earlier refusal, so callers can return null without setting ok again.
    bool Listed(std::size_t n) {
        if (n > std::size_t(kMaxVxoListEntries)) ok = false;
        return ok;
    }

    // Does in one pass what WriteMesh and ReadMesh do together, with the tests of both. A field
    // added to those two has to be added here, along with its bytes, or a load through this path
    // would lose it.
    std::unique_ptr<MeshRecord> Mesh(MeshRecord* source, int depth) {
        if (!source) {
            bytes += kEndBytes;
            return nullptr;
        }
        MeshRecord& s = *source;
        const int64_t vertexBytes = int64_t(s.stride) * s.vertexCount;
        if (s.stride < 0 || s.vertexCount < 0 || s.indexCount < 0 || int64_t(s.vertexData.size()) < vertexBytes ||
            int64_t(s.indexData.size()) < s.indexCount || depth >= kMaxVxoNesting)
            return Fail<MeshRecord>();
        auto mesh = std::make_unique<MeshRecord>();
        MeshRecord& m = *mesh;
        m.fvf = m.originalFvf = s.fvf;
        m.stride = s.stride;
        m.vertexCount = s.vertexCount;
        m.indexCount = s.indexCount;
        bytes += 4 * kIntBytes;
        if (s.fvf == 0) {
            // The writer pads to the full declaration with end markers; the reader keeps up
            // to the first end marker and refuses a declaration without one.
            bytes += 8 + kDeclarationBytes;
            const std::size_t n = std::min<std::size_t>(s.declaration.size(), model::kDeclarationElements);
            std::size_t kept = 0;
            while (kept < n && s.declaration[kept].Stream != 0xFF) ++kept;
            // A full-length declaration without an end marker leaves no room to add one, and the
            // reader would refuse it.
            if (kept == model::kDeclarationElements) return Fail<MeshRecord>();
            m.declaration.assign(s.declaration.begin(), s.declaration.begin() + std::ptrdiff_t(kept));
            // Keeps the source's own marker if it has one, else adds the marker that the writer's
            // padding would have supplied.
            m.declaration.push_back(kept < n ? s.declaration[kept] : D3DVERTEXELEMENT9 D3DDECL_END());
        }
        bytes += kIntBytes;
        if (!Listed(s.poseFrames.size())) return nullptr;
        m.poseFrames.reserve(s.poseFrames.size());
        for (auto& pose : s.poseFrames) {
            if (!pose) return Fail<MeshRecord>();
            std::unique_ptr<FrameRecord> moved = Frames(pose.get(), depth + 1);
            if (!ok) return nullptr;
            m.poseFrames.push_back(std::move(moved));
        }
        m.poseCount = int(m.poseFrames.size());
        bytes += 8 + uint64_t(vertexBytes);
        if (vertexBytes > model::kMaxMeshBytes) return Fail<MeshRecord>();
        // Cuts surplus data, as the writer would leave it out. The test above makes sure this
        // can't lengthen the vector.
        s.vertexData.resize(std::size_t(vertexBytes));
        m.vertexData = std::move(s.vertexData);
        if (s.indexCount) {
            // Counted at 2 bytes an index, the width in the block, though the moved vector keeps
            // 32 bits.
            bytes += 8 + 2 * uint64_t(s.indexCount);
            if (s.indexCount > model::kMaxIndices32) return Fail<MeshRecord>();
            s.indexData.resize(std::size_t(s.indexCount));
            // Of up to 65,536 vertices, an index past 16 bits is past the vertices too, which
            // MeshIsWhole refuses below.
            if (s.vertexCount > 0x10000) {
                for (uint32_t index : s.indexData)
                    if (index > 0xFFFF) return Fail<MeshRecord>();
            }
            m.indexData = std::move(s.indexData);
        }
        m.primitiveType = s.primitiveType;
        m.drawVertexCount = s.drawVertexCount;
        m.drawPrimitiveCount = s.drawPrimitiveCount;
        bytes += 3 * kIntBytes;

        bytes += kIntBytes + kOpenBytes + kEndBytes;
        if (!Listed(s.bones.size())) return nullptr;
        m.bones.resize(s.bones.size());
        for (std::size_t i = 0; i < s.bones.size(); ++i) {
            BoneRecord& from = s.bones[i];
            BoneRecord& to = m.bones[i];
            const std::size_t c = std::min(
                {std::size_t(std::max(from.influenceCount, 0)), from.vertices.size(), from.weights.size()});
            // With influences, two list headers (16) and 4 bytes each for a vertex and a weight:
            // 10 influences add 96. The 8 + 64 is the offset matrix's chunk.
            bytes += StringBytes(from.name) + kIntBytes + (c ? 16 + 8 * uint64_t(c) : 0) + 8 + 64 + kEndBytes;
            if (c > uint64_t(kMaxVxoListEntries) * 64) return Fail<MeshRecord>();
            to.name = Name(from.name);
            to.influenceCount = int(c);
            if (c) {
                from.vertices.resize(c);
                from.weights.resize(c);
                to.vertices = std::move(from.vertices);
                to.weights = std::move(from.weights);
            }
            to.offset = from.offset;
        }
        m.materialSet = Flag(s.materialSet);
        m.material = s.material;
        bytes += kFlagBytes + 8 + kMaterialBytes;

        bytes += kIntBytes + kOpenBytes + kEndBytes;
        if (!Listed(s.textures.size())) return nullptr;
        m.textures.resize(s.textures.size());
        for (std::size_t i = 0; i < s.textures.size(); ++i) {
            TextureSlot& from = s.textures[i];
            TextureSlot& to = m.textures[i];
            bytes += StringBytes(from.name) + 12 * kIntBytes + kEndBytes;
            to.name = Name(from.name);
            to.stage = from.stage;
            to.colourOperation = from.colourOperation;
            to.colourArgument1 = from.colourArgument1;
            to.colourArgument2 = from.colourArgument2;
            to.addressU = from.addressU;
            to.addressV = from.addressV;
            to.magnification = from.magnification;
            to.minification = from.minification;
            to.mipFilter = from.mipFilter;
            to.coordinateMode = from.coordinateMode;
            to.further1 = from.further1;
            to.further2 = from.further2;
        }
        m.multiMaterial = Flag(s.multiMaterial);
        bytes += kFlagBytes + kIntBytes + kOpenBytes + kEndBytes;
        if (!Listed(s.materialGroups.size())) return nullptr;
        m.materialGroups.resize(s.materialGroups.size());
        for (std::size_t i = 0; i < s.materialGroups.size(); ++i) {
            MultiMaterialRecord& from = s.materialGroups[i];
            MultiMaterialRecord& to = m.materialGroups[i];
            bytes += StringBytes(from.name) + 8 + kMaterialBytes + 3 * kIntBytes + kEndBytes;
            to.name = Name(from.name);
            to.material = from.material;
            to.startIndex = from.startIndex;
            to.indexCount = from.indexCount;
            to.triangleCount = from.triangleCount;
        }
        m.wireframe = Flag(s.wireframe);
        m.lighting = Flag(s.lighting);
        m.culling = Flag(s.culling);
        m.fog = Flag(s.fog);
        m.ambient = Flag(s.ambient);
        m.transparency = Flag(s.transparency);
        m.ghost = Flag(s.ghost);
        m.ghostMode = s.ghostMode;
        m.visible = Flag(s.visible);
        m.chainedTransform = Flag(s.chainedTransform);
        // Nine flag chunks, from wireframe to the chained transform, and the ghost mode's int
        // chunk.
        bytes += 9 * kFlagBytes + kIntBytes;
        if (s.usesShader) {
            bytes += StringBytes(s.effectFile);
            m.effectFile = Name(s.effectFile);
            m.usesShader = 1;
        }
        m.bounds.formatValue = s.bounds.formatValue;
        m.depthBiasOn = Flag(s.depthBiasOn);
        m.slopeScaleBias = s.slopeScaleBias;
        m.depthBias = s.depthBias;
        m.depthRead = Flag(s.depthRead);
        m.depthWrite = Flag(s.depthWrite);
        m.alphaTestMode = s.alphaTestMode;
        // Format value, the two depth biases and the alpha test are 12 bytes each; a float chunk
        // is as long as an int chunk. Then come three flags and the mesh's end mark.
        bytes += 4 * kIntBytes + 3 * kFlagBytes + kEndBytes;

        m.boneCount = int(m.bones.size());
        m.textureCount = int(m.textures.size());
        m.materialGroupCount = int(m.materialGroups.size());
        for (const MultiMaterialRecord& g : m.materialGroups) {
            if (g.startIndex < 0 || g.indexCount < 0 || int64_t(g.startIndex) + g.indexCount > m.indexCount)
                return Fail<MeshRecord>();
        }
        if (!MeshIsWhole(m)) return Fail<MeshRecord>();
        return mesh;
    }

    std::unique_ptr<AnimationRecord> Track(AnimationRecord& s) {
        // The same bound ReadTrackChunks puts on its key lists.
        constexpr uint64_t kKeyLimit = uint64_t(kMaxVxoListEntries) * 64;
        auto track = std::make_unique<AnimationRecord>();
        AnimationRecord& t = *track;
        bytes += StringBytes(s.name) + 4 * kIntBytes;
        t.name = Name(s.name);
        // Counts and moves one list of keys; an empty one costs nothing here, as its count chunk
        // is already in the sum above.
        auto keys = [&](auto& from, auto& to, uint64_t keyBytes) {
            if (from.empty()) return;
            bytes += 8 + keyBytes * from.size();
            if (from.size() > kKeyLimit) ok = false;
            to = std::move(from);
        };
        keys(s.positionKeys, t.positionKeys, kPositionKeyBytes);
        keys(s.rotationKeys, t.rotationKeys, kRotationKeyBytes);
        keys(s.scaleKeys, t.scaleKeys, kPositionKeyBytes);
        keys(s.matrixKeys, t.matrixKeys, kMatrixKeyBytes);
        if (s.keyframed == 0) {
            t.keyframed = 0;
            const std::size_t tables = s.sampledMatrices.size();
            const std::size_t perTable = tables ? s.sampledMatrices[0].size() : 0;
            uint64_t total = 0;
            // In the writer's order: the keyframed chunk, frame count, frames, table count and
            // size, and the tables. With 30 frames and 2 tables of 30 matrices that is 12 + 12 +
            // 128 + 24 + 8 + 3840 = 4024.
            bytes += kOpenBytes + 4 + kIntBytes + 8 + 4 * uint64_t(s.sampledFrames.size()) + 2 * kIntBytes +
                     kOpenBytes + 64 * uint64_t(tables) * perTable;
            for (const auto& table : s.sampledMatrices)
                if (table.size() != perTable) ok = false;
            if (s.sampledFrames.size() > kKeyLimit || tables > std::size_t(kMaxVxoListEntries) ||
                perTable > std::size_t(kMaxVxoListEntries) ||
                !vantor::platform::CheckedProduct(tables, perTable, kKeyLimit, total))
                ok = false;
            t.sampledFrames = std::move(s.sampledFrames);
            t.sampledMatrices = std::move(s.sampledMatrices);
        }
        if (!ok) return nullptr;
        return track;
    }
};

}  // namespace

// About the bytes the block will take (the meshes' vertices and indices, poses included, and
// a little for every other chunk), so the block is made without growing it again and again.
std::size_t BlockEstimate(const ObjectRecord& object) {
    // A guess used for reserving memory and nothing else: if it falls short, the vector grows as
    // usual and the block is the same.
    std::size_t bytes = 4096;
    std::vector<const FrameRecord*> pending;
    model::ForEachFrame(object.root, [&](FrameRecord* f) { pending.push_back(f); });
    while (!pending.empty()) {
        const FrameRecord* f = pending.back();
        pending.pop_back();
        bytes += 512;
        const MeshRecord* m = f->mesh;
        if (!m) continue;
        // Two bytes an index, as they are stored, and 1024 for the mesh's other chunks.
        bytes += m->vertexData.size() + 2 * m->indexData.size() + 1024;
        for (const auto& pose : m->poseFrames)
            if (pose) pending.push_back(pose.get());
    }
    return bytes;
}

// On refusal block is emptied; on success it is replaced in one move, so a half-written block
// doesn't reach the caller.
bool BuildVxoBlock(const ObjectRecord& object, std::vector<uint8_t>& block) {
    std::vector<uint8_t> out;
    out.reserve(BlockEstimate(object));
    Writer w(out);
    w.I32(8);
    w.Put(kSignature, 8);
    w.I32(kVxoVersion);
    // Two zero fields behind the version. ParseVxoBlock skips these 12 bytes unread, so the
    // version doesn't decide there whether a block is accepted.
    w.I32(0);
    w.I32(0);
    std::size_t at = w.Open(kRootFrame);
    WriteFrame(w, object.root, 0);
    w.Close(at);
    at = w.Open(kAnimationSetChunk);
    WriteAnimationSet(w, object.animation);
    w.Close(at);
    w.I32(kUserData);
    // The payload is a 4-byte length and the data, so the chunk's size is 4 more than the length
    // that follows.
    w.I32(int32_t(4 + object.userData.size()));
    w.I32(int32_t(object.userData.size()));
    w.Put(object.userData.data(), object.userData.size());
    w.EndMark();
    // The size fields are signed 32-bit numbers. In a block longer than that a size could have
    // wrapped, so the total is checked before the bytes are handed over.
    if (!w.ok || out.size() > INT32_MAX) {
        block.clear();
        return false;
    }
    block = std::move(out);
    return true;
}

bool ParseVxoBlock(const uint8_t* data, std::size_t size, std::unique_ptr<ObjectRecord>& out) {
    Reader r(data, size);
    const int32_t n = r.in.I32();
    if (n != 8) return false;
    const std::string signature = r.in.Text(8);
    if (!r.Ok()) return false;
    // Letters a to z are raised to capitals first, so a signature in lower or mixed case is
    // accepted too.
    for (int i = 0; i < 8; ++i) {
        const char c = signature[std::size_t(i)];
        if ((c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c) != kSignature[i]) return false;
    }
    r.in.Skip(12);
    auto object = std::make_unique<ObjectRecord>();
    std::unique_ptr<FrameRecord> root;
    // The header is read past without a look at its code: the root frame and then the animation
    // set are found by their place, which must not change.
    r.Header();
    if (!ReadFrame(r, root, 0)) return false;
    object->root = root.release();
    LinkParents(object->root);
    r.Header();
    if (!ReadAnimationSet(r, object->animation)) return false;
    // A block that stops after the animation set is accepted and leaves userData empty. If
    // something follows, it must run up to an end mark.
    if (!r.in.AtEnd()) {
        ChunkHeader h = r.Header();
        while (r.Ok() && !h.IsEnd()) {
            if (h.code == kUserData) {
                int32_t bytes = 0;
                if (!r.Count(bytes, INT32_MAX, 1)) return false;
                object->userData.resize(std::size_t(bytes));
                r.in.Read(object->userData.data(), std::size_t(bytes));
            } else if (!r.SkipChunk(h)) {
                return false;
            }
            h = r.Header();
        }
        if (!r.Ok()) return false;
    }
    // Reached only after the whole block has been read; a false return before this leaves out as
    // the caller had it.
    out = std::move(object);
    return true;
}

// Gives the object that BuildVxoBlock followed by ParseVxoBlock would give, by moving the large
// arrays instead of writing them. source must not be used as a whole object afterwards, even on
// false; out and blockBytes change only on success.
bool TakeVxoObject(ObjectRecord& source, std::unique_ptr<ObjectRecord>& out, std::size_t* blockBytes) {
    Mover move;
    // The 24 bytes of length, signature, version and zeros, two chunk headers, the user data's 12
    // and the last end mark make 60. An object with no frames, animation or user data adds two end
    // marks and comes to 76.
    move.bytes = 4 + 8 + 12 + 8 + 8 + 12 + source.userData.size() + 8;  // signature, the three chunks, the end
    auto object = std::make_unique<ObjectRecord>();
    object->root = move.Frames(source.root, 0).release();
    if (move.ok) object->animation = move.Set(source.animation).release();
    // The same bound on the size as in BuildVxoBlock, so an object too large for a block is
    // refused here too, though no block is made.
    if (!move.ok || move.bytes > INT32_MAX) return false;
    LinkParents(object->root);
    object->userData = std::move(source.userData);
    if (blockBytes) *blockBytes = std::size_t(move.bytes);
    out = std::move(object);
    return true;
}

}  // namespace vantor::objects::formats
