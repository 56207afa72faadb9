// Reading a level member: header, lumps, then every index checked against its table before
// the record is handed over.
#include <algorithm>
#include <cstring>
#include <utility>

#include "levels/bsp/bsp_level.h"
#include "platform/base/byte_reader.h"

namespace vantor::levels::bsp {

// Turns the raw bytes of a level into tables of records, checks the indexes they hold, then builds
// world faces, patch meshes, vertices and 16-bit indices from them. ReadBspLevel fills a local
// LevelData in a fixed order: header and lump ranges, count limits, one block per lump,
// CheckTables, and last the conversion, which relies on those checks when it follows an index. An
// error returns at once, so the caller's record is replaced only on success. The point and vertex
// conversions are shared with the patch and collision code, and GroupFaces sorts finished world
// faces by their texture key.
const char* BspErrorText(BspError error) {
    switch (error) {
        case BspError::kNone: return "read";
        case BspError::kTooShort: return "shorter than its header";
        case BspError::kBadSignature: return "not an IBSP level";
        case BspError::kBadVersion: return "version not 46 or 47";
        case BspError::kLumpOutside: return "a lump lies outside the member";
        case BspError::kTooManyFaces: return "more than 65536 faces";
        case BspError::kTooManyLightmaps: return "more than 1000 light maps";
        case BspError::kBadPlane: return "a node's plane lies outside the plane table";
        case BspError::kBadChild: return "a node's child lies outside its table";
        case BspError::kCyclicNodes: return "a node is reached twice";
        case BspError::kBadLeafFaces: return "a leaf's faces lie outside the leaf-face table";
        case BspError::kBadLeafFace: return "a leaf face lies outside the face table";
        case BspError::kBadCluster: return "a leaf's cluster lies outside the visibility vectors";
        case BspError::kBadVisibility: return "the visibility vectors do not fit their lump";
        case BspError::kBadTexture: return "a face's texture lies outside the texture table";
        case BspError::kBadVertexRange: return "a face's vertices lie outside the vertex table";
        case BspError::kBadMeshRange: return "a face's mesh vertices lie outside their table";
        case BspError::kBadMeshIndex: return "a mesh vertex lies outside its face";
    }
    return "unknown";
}

namespace {

using platform::ByteReader;

// Patch slots are filled one per patch face, so the face bound keeps them within theirs.
static_assert(kMaxFaces <= kMaxPatches, "every face can have its patch slot");

struct LumpEntry {
    uint32_t offset = 0;
    uint32_t length = 0;
};

// True when [first, first + count) lies within [0, size).
bool RangeWithin(int64_t first, int64_t count, std::size_t size) {
    // The count is compared with what is left after first rather than added to it, so no sum can
    // overflow. With size 12, first 10 and count 5, the test is 5 <= 2 and fails. An empty range
    // that starts exactly at size passes.
    return first >= 0 && count >= 0 && first <= static_cast<int64_t>(size) &&
           count <= static_cast<int64_t>(size) - first;
}

Vec3 ReadVec3(ByteReader& r) {
    Vec3 v;
    v.x = r.F32();
    v.y = r.F32();
    v.z = r.F32();
    return v;
}

void ReadInts(ByteReader& r, int32_t* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = r.I32();
}

// Every node reached from node 0 once only: a tree, so walks over it end.
BspError CheckNodeTree(const LevelData& level) {
    // A level without nodes has nothing to walk and is accepted; the walk below starts at node 0
    // and needs it to exist.
    if (level.nodes.empty()) return BspError::kNone;
    std::vector<uint8_t> seen(level.nodes.size(), 0);
    std::vector<int32_t> pending{0};
    while (!pending.empty()) {
        const int32_t n = pending.back();
        pending.pop_back();
        // A node shared by two parents is refused just as a real cycle is. If both children of
        // node 0 are 3, then 3 is pushed twice and the second pop finds it marked. Each pop either
        // marks a new node or returns, so the loop ends within one pop more than there are nodes.
        if (seen[n]) return BspError::kCyclicNodes;
        seen[n] = 1;
        for (int32_t child : level.nodes[n].children)
            if (child >= 0) pending.push_back(child);
    }
    return BspError::kNone;
}

// Returns the first error found. The order matters: the child range test has to finish for the
// whole node table before CheckNodeTree runs, because that walk uses child numbers as indexes
// without testing them.
BspError CheckTables(const LevelData& level) {
    const std::size_t nodeCount = level.nodes.size();
    for (const Node& node : level.nodes) {
        if (node.plane < 0 || static_cast<std::size_t>(node.plane) >= level.planes.size()) return BspError::kBadPlane;
        for (int32_t child : node.children) {
            // A child of zero or more is a node; a negative one names leaf -(child + 1), so -1 is
            // leaf 0 and -5 is leaf 4. The sum is done in 64 bits because negating the lowest
            // 32-bit value would overflow.
            if (child >= 0 ? static_cast<std::size_t>(child) >= nodeCount
                           : static_cast<std::size_t>(-(static_cast<int64_t>(child) + 1)) >= level.leaves.size())
                return BspError::kBadChild;
        }
    }
    if (BspError e = CheckNodeTree(level); e != BspError::kNone) return e;
    for (const Leaf& leaf : level.leaves) {
        if (!RangeWithin(leaf.firstLeafFace, leaf.leafFaceCount, level.leafFaces.size()))
            return BspError::kBadLeafFaces;
        // Clusters are tested only when there is visibility data, and a negative cluster is let
        // through as belonging to none. The second half asks that the cluster's own bit fits in a
        // vector: cluster 17 needs byte 17 / 8 = 2, so vectors of at least 3 bytes.
        if (level.visibilityPresent && leaf.cluster >= 0 &&
            (leaf.cluster >= level.visibility.vectorCount || leaf.cluster / 8 >= level.visibility.bytesPerVector))
            return BspError::kBadCluster;
    }
    for (int32_t face : level.leafFaces)
        if (face < 0 || static_cast<std::size_t>(face) >= level.faces.size()) return BspError::kBadLeafFace;
    for (const FileFace& face : level.faces) {
        if (face.texture < 0 || static_cast<std::size_t>(face.texture) >= level.textureNames.size())
            return BspError::kBadTexture;
        // Face types other than these three keep a checked texture, but their vertex ranges are
        // not tested, since the conversion copies no range for them. A new type that draws
        // vertices has to be added here as well as there.
        if (face.type != kFacePolygon && face.type != kFacePatch && face.type != kFaceMesh) continue;
        if (!RangeWithin(face.firstVertex, face.vertexCount, level.fileVertices.size()) ||
            static_cast<std::size_t>(face.vertexCount) > kMaxFaceVertices)
            return BspError::kBadVertexRange;
        // Patches are built from their control points alone, so their mesh-vertex range is not
        // tested and must not be used.
        if (face.type == kFacePatch) continue;
        if (!RangeWithin(face.firstMeshVertex, face.meshVertexCount, level.meshVertices.size()))
            return BspError::kBadMeshRange;
        for (int32_t i = 0; i < face.meshVertexCount; ++i) {
            const int32_t index = level.meshVertices[face.firstMeshVertex + i];
            // A mesh vertex counts from its face's first vertex, not from the start of the vertex
            // table, so it is held against the face's own vertex count.
            if (index < 0 || index >= face.vertexCount) return BspError::kBadMeshIndex;
        }
    }
    return BspError::kNone;
}

}  // namespace

BspError ReadBspLevel(const uint8_t* data, std::size_t size, LevelData& out) {
    ByteReader header(data, size);
    // Fewer than four bytes, or a wrong signature, give kBadSignature even when the input is also
    // too short. The size test stands before memcmp so that it cannot read past the end.
    if (size < kHeaderSize) {
        // Signature and version are judged first, as far as they are there.
        if (size < 4 || std::memcmp(data, "IBSP", 4) != 0) return BspError::kBadSignature;
        return BspError::kTooShort;
    }
    if (!header.Tag("IBSP")) return BspError::kBadSignature;
    const int32_t version = header.I32();
    if (version != kVersionOld && version != kVersionNew) return BspError::kBadVersion;
    LumpEntry lumps[kLumpCount];
    for (LumpEntry& lump : lumps) {
        const int32_t offset = header.I32();
        const int32_t length = header.I32();
        // Both values are read as signed, so a negative offset or length fails here, before the
        // casts to unsigned could turn it into a large positive number. Lumps may overlap; only
        // the bounds of the input are enforced.
        if (!RangeWithin(offset, length, size)) return BspError::kLumpOutside;
        lump.offset = static_cast<uint32_t>(offset);
        lump.length = static_cast<uint32_t>(length);
    }
    auto lumpReader = [&](Lump which) { return header.At(lumps[which].offset, lumps[which].length); };
    // The division drops an incomplete record at the end of a lump: a length of two and a half
    // records counts as two. The table sizes below use the same count, so their read loops stay
    // inside the lump.
    auto count = [&](Lump which, std::size_t element) { return lumps[which].length / element; };

    // Both limits are tested before any table is allocated, so an oversized count costs no memory.
    if (count(kLumpFaces, kFaceSize) > kMaxFaces) return BspError::kTooManyFaces;
    if (count(kLumpLightmaps, kLightmapSize) > kMaxLightmaps) return BspError::kTooManyLightmaps;

    LevelData level;
    {
        ByteReader r = lumpReader(kLumpEntities);
        level.entities.assign(r.Data(), r.Data() + r.Size());
    }
    {
        ByteReader r = lumpReader(kLumpPlanes);
        level.planes.resize(count(kLumpPlanes, kPlaneSize));
        for (Plane& p : level.planes) {
            p.normal = ReadVec3(r);
            p.distance = r.F32();
        }
    }
    {
        ByteReader r = lumpReader(kLumpModels);
        level.models.assign(r.Data(), r.Data() + r.Size());
    }
    {
        ByteReader r = lumpReader(kLumpNodes);
        level.nodes.resize(count(kLumpNodes, kNodeSize));
        for (Node& n : level.nodes) {
            n.plane = r.I32();
            ReadInts(r, n.children, 2);
            ReadInts(r, n.mins, 3);
            ReadInts(r, n.maxs, 3);
        }
    }
    {
        ByteReader r = lumpReader(kLumpLeaves);
        level.leaves.resize(count(kLumpLeaves, kLeafSize));
        for (Leaf& l : level.leaves) {
            l.cluster = r.I32();
            l.area = r.I32();
            ReadInts(r, l.mins, 3);
            ReadInts(r, l.maxs, 3);
            l.firstLeafFace = r.I32();
            l.leafFaceCount = r.I32();
            l.firstLeafBrush = r.I32();
            l.leafBrushCount = r.I32();
        }
    }
    {
        ByteReader r = lumpReader(kLumpLeafFaces);
        level.leafFaces.resize(count(kLumpLeafFaces, kLeafFaceSize));
        for (int32_t& f : level.leafFaces) f = r.I32();
    }
    {
        ByteReader r = lumpReader(kLumpFaces);
        level.faces.resize(count(kLumpFaces, kFaceSize));
        for (FileFace& f : level.faces) {
            f.texture = r.I32();
            f.effect = r.I32();
            f.type = r.I32();
            f.firstVertex = r.I32();
            f.vertexCount = r.I32();
            f.firstMeshVertex = r.I32();
            f.meshVertexCount = r.I32();
            f.lightmap = r.I32();
            ReadInts(r, f.lightmapStart, 2);
            ReadInts(r, f.lightmapSize, 2);
            f.lightmapOrigin = ReadVec3(r);
            f.lightmapVectors[0] = ReadVec3(r);
            f.lightmapVectors[1] = ReadVec3(r);
            f.normal = ReadVec3(r);
            ReadInts(r, f.patchSize, 2);
        }
    }
    {
        ByteReader r = lumpReader(kLumpMeshVertices);
        level.meshVertices.resize(count(kLumpMeshVertices, kMeshVertexSize));
        for (int32_t& m : level.meshVertices) m = r.I32();
    }
    {
        ByteReader r = lumpReader(kLumpTextures);
        level.textureNames.resize(count(kLumpTextures, kTextureSize));
        for (std::string& name : level.textureNames) {
            // The fixed-size name is followed by fields that are not kept; skipping them puts the
            // reader at the start of the next record.
            name = r.FixedText(kTextureNameSize);  // no terminator needed
            r.Skip(kTextureSize - kTextureNameSize);
        }
    }
    {
        ByteReader r = lumpReader(kLumpVertices);
        level.fileVertices.resize(count(kLumpVertices, kVertexSize));
        for (FileVertex& v : level.fileVertices) {
            v.position = ReadVec3(r);
            v.texCoord[0] = r.F32();
            v.texCoord[1] = r.F32();
            v.lightmapCoord[0] = r.F32();
            v.lightmapCoord[1] = r.F32();
            v.normal = ReadVec3(r);
            r.Read(v.colour, 4);
        }
    }
    {
        ByteReader r = lumpReader(kLumpLightmaps);
        level.lightmaps.resize(count(kLumpLightmaps, kLightmapSize));
        for (std::vector<uint8_t>& map : level.lightmaps) {
            map.resize(kLightmapSize);
            r.Read(map.data(), kLightmapSize);
            // Brightening happens once, in place, while loading. Running it again over the same
            // map would scale the texels a second time.
            BrightenLightmap(map.data(), kLightmapSide * kLightmapSide);
        }
    }
    {
        ByteReader r = lumpReader(kLumpVisibility);
        level.visibilityPresent = count(kLumpVisibility, kVisibilityElementSize) > 0;
        if (level.visibilityPresent) {
            level.visibility.vectorCount = r.I32();
            level.visibility.bytesPerVector = r.I32();
            uint64_t bytes = 0;
            // The signs are tested before the casts, because a negative count would become a huge
            // unsigned one. The product is checked against the bytes left after the two counts, so
            // the resize and the read below are bounded by the lump.
            if (level.visibility.vectorCount < 0 || level.visibility.bytesPerVector < 0 ||
                !platform::CheckedProduct(static_cast<uint64_t>(level.visibility.vectorCount),
                                          static_cast<uint64_t>(level.visibility.bytesPerVector), r.Remaining(), bytes))
                return BspError::kBadVisibility;
            level.visibility.bits.resize(bytes);
            r.Read(level.visibility.bits.data(), bytes);
        }
    }
    // These three lumps are kept as plain bytes, with no records decoded and no indexes checked.
    // Code that comes to interpret them has to do its own checking.
    for (auto [which, table] :
         {std::pair{kLumpLeafBrushes, &level.leafBrushes}, std::pair{kLumpBrushes, &level.brushes},
          std::pair{kLumpBrushSides, &level.brushSides}}) {
        ByteReader r = lumpReader(which);
        table->assign(r.Data(), r.Data() + r.Size());
    }

    // From here on ranges and indexes are followed without another test, so this call has to come
    // after the last lump block and before the conversion.
    if (BspError e = CheckTables(level); e != BspError::kNone) return e;

    // Faces, patches, vertices and indices in engine form.
    level.worldFaces.resize(level.faces.size());
    // Patch levels first, matched along shared spans, then the grids.
    std::vector<std::size_t> patchFaces;
    // These pointers lead into level.fileVertices, which must not be resized until the patches are
    // built. The four vectors run in parallel: entry p of each describes the face patchFaces[p].
    std::vector<const FileVertex*> controls;
    std::vector<int> widths, heights;
    std::vector<std::array<int, 2>> levels;
    for (std::size_t i = 0; i < level.faces.size(); ++i) {
        const FileFace& f = level.faces[i];
        int across = 0, down = 0;
        // The grid must fit in the face's checked vertex range, so width times height is compared,
        // in 64 bits, with the vertex count. Both sides must be odd and at least 3, since each
        // quadratic span takes three controls and shares its end with the next. The size tests
        // come first because PatchSubdivision reads the whole grid. A patch refused here gets no
        // mesh, and the level still loads.
        if (f.type != kFacePatch || static_cast<int64_t>(f.patchSize[0]) * f.patchSize[1] > f.vertexCount ||
            f.patchSize[0] < 3 || f.patchSize[1] < 3 || f.patchSize[0] % 2 == 0 || f.patchSize[1] % 2 == 0 ||
            !PatchSubdivision(level.fileVertices.data() + f.firstVertex, f.patchSize[0], f.patchSize[1], across, down))
            continue;
        patchFaces.push_back(i);
        controls.push_back(level.fileVertices.data() + f.firstVertex);
        widths.push_back(f.patchSize[0]);
        heights.push_back(f.patchSize[1]);
        levels.push_back({across, down});
    }
    // Matching needs the levels of the whole set of patches, so it runs between the loop that
    // measures them and the loop that builds meshes.
    MatchSharedPatchEdges(controls, widths, heights, levels);
    for (std::size_t p = 0; p < patchFaces.size(); ++p) {
        PatchMesh patch;
        if (TessellatePatchAt(controls[p], widths[p], heights[p], levels[p][0], levels[p][1], patch)) {
            // The slot number is taken before the push, so it names the mesh about to be added.
            // When tessellation refuses the patch, the face keeps its default patch value and no
            // slot is used.
            level.worldFaces[patchFaces[p]].patch = static_cast<int32_t>(level.patches.size());
            level.patches.push_back(std::move(patch));
        }
    }
    for (std::size_t i = 0; i < level.faces.size(); ++i) {
        const FileFace& f = level.faces[i];
        WorldFace& w = level.worldFaces[i];
        w.type = f.type;
        if (f.type == kFacePolygon || f.type == kFaceMesh) {
            w.firstVertex = f.firstVertex;
            w.vertexCount = f.vertexCount;
            // Compiled polygons keep their vertices in strip order: their mesh vertices, when
            // they have them, are the triangles to draw; a fan serves only polygons without.
            w.firstIndex = f.firstMeshVertex;
            w.indexCount = f.meshVertexCount;
        }
    }
    level.vertices.resize(level.fileVertices.size());
    // The vertices are converted one for one and in order, so a face's firstVertex is valid in
    // both tables.
    std::transform(level.fileVertices.begin(), level.fileVertices.end(), level.vertices.begin(), ToLevelVertex);
    level.indices.resize(level.meshVertices.size());
    // The values stay relative to the face's first vertex, so a user of the index table has to add
    // firstVertex.
    for (std::size_t i = 0; i < level.meshVertices.size(); ++i)
        level.indices[i] = static_cast<uint16_t>(level.meshVertices[i]);

    out = std::move(level);
    return BspError::kNone;
}

// Exchanges the y and z axes as well as scaling: level (1, 2, 3) becomes (1, 3, 2) times the
// scale.
Vec3 LevelToEnginePoint(const Vec3& p) { return {p.x * kLevelToEngine, p.z * kLevelToEngine, p.y * kLevelToEngine}; }

// The same exchange undoes itself, so only the scale constant differs from the way in.
Vec3 EngineToLevelPoint(const Vec3& p) { return {p.x * kEngineToLevel, p.z * kEngineToLevel, p.y * kEngineToLevel}; }

LevelVertex ToLevelVertex(const FileVertex& v) {
    LevelVertex out;
    const Vec3 p = LevelToEnginePoint(v.position);
    out.position[0] = p.x;
    out.position[1] = p.y;
    out.position[2] = p.z;
    // The normal gets the axis exchange but not the scale, which would change its length.
    out.normal[0] = v.normal.x;
    out.normal[1] = v.normal.z;
    out.normal[2] = v.normal.y;
    // Packs the file's four colour bytes with the fourth on top: 10 20 30 FF in hexadecimal
    // becomes FF102030.
    out.diffuse = (uint32_t{v.colour[3]} << 24) | (uint32_t{v.colour[0]} << 16) | (uint32_t{v.colour[1]} << 8) |
                  uint32_t{v.colour[2]};
    out.texCoord[0] = v.texCoord[0];
    out.texCoord[1] = v.texCoord[1];
    out.lightmapCoord[0] = v.lightmapCoord[0];
    out.lightmapCoord[1] = v.lightmapCoord[1];
    return out;
}

// Expects three bytes per texel, and texelCount counts texels, not bytes. When a channel goes over
// full brightness, all three are scaled by the same factor, so the brightest lands on 255 and the
// hue is kept instead of being clipped towards white.
void BrightenLightmap(uint8_t* texels, std::size_t texelCount) {
    for (std::size_t t = 0; t < texelCount; ++t) {
        uint8_t* texel = texels + 3 * t;
        float c[3];
        float scale = 1.0f;
        for (int i = 0; i < 3; ++i) {
            c[i] = static_cast<float>(texel[i]) * kLightmapBrightness / 255.0f;
            if (c[i] > 1.0f) {
                const float inverse = 1.0f / c[i];
                if (inverse < scale) scale = inverse;
            }
        }
        const float m = scale * 255.0f;
        // Channels brightened to 2.0, 1.0 and 0.5 give a scale of 0.5 and m = 127.5, hence 255,
        // 127 and 63 after the cast drops the fractions.
        for (int i = 0; i < 3; ++i) texel[i] = static_cast<uint8_t>(c[i] * m);
    }
}

// Sorts face numbers, not the faces, so the numbers in the groups still index the list passed in.
// ReadBspLevel does not set textureKey, so it has to be filled in before this call.
std::vector<TextureGroup> GroupFaces(const std::vector<WorldFace>& faces) {
    std::vector<int32_t> order(faces.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
    // Faces of one key keep face order (a stable sort, not the exchange sort's quadratic cost).
    std::stable_sort(order.begin(), order.end(),
                     [&](int32_t a, int32_t b) { return faces[a].textureKey < faces[b].textureKey; });
    std::vector<TextureGroup> groups;
    for (int32_t face : order) {
        // Equal keys are adjacent after the sort, so comparing with the last group is enough. Keys
        // 7, 3, 7 give the order 1, 0, 2 and the groups 3 with face 1, then 7 with faces 0 and 2.
        if (groups.empty() || groups.back().key != faces[face].textureKey)
            groups.push_back({faces[face].textureKey, {}});
        groups.back().faces.push_back(face);
    }
    return groups;
}

}  // namespace vantor::levels::bsp
