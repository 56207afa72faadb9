// Writes small Quake-3 BSP levels for the level tests: each lump is a list of records the
// test fills, written with a correct lump table that a test may then spoil.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vantor::testing::bsp {

// Builds level bytes in memory from plain tables. A test fills the public vectors of a writer,
// often through the square and full-level helpers, then asks for the tree and leaf tables once the
// faces are in place, since those are derived from the face count. Writing packs each table into
// its lump behind a fixed header without checking indices, so a broken table comes out as filled.
// Afterwards a test can rewrite single lump-table entries in the finished bytes. The player-start
// lookup stands apart and only parses entity text.
struct FixtureVertex {
    float position[3] = {0, 0, 0};
    float texCoord[2] = {0, 0};
    float lightmapCoord[2] = {0, 0};
    float normal[3] = {0, 0, 1};
    uint8_t colour[4] = {255, 255, 255, 255};
};

// Copied byte for byte into lump 13, so the order and the width of the members are the file
// format: 26 four-byte values make the 104 bytes that Write() asserts. The default type 1 is a
// polygon; the helpers below use 2 for a patch and 3 for a mesh.
struct FixtureFace {
    int32_t texture = 0, effect = -1, type = 1;
    int32_t firstVertex = 0, vertexCount = 0, firstMeshVertex = 0, meshVertexCount = 0;
    int32_t lightmap = -1;
    int32_t lightmapStart[2] = {0, 0}, lightmapSize[2] = {0, 0};
    float lightmapOrigin[3] = {0, 0, 0};
    float lightmapVectors[2][3] = {{0, 0, 0}, {0, 0, 0}};
    float normal[3] = {0, 0, 1};
    int32_t patchSize[2] = {0, 0};
};

// A child of zero or more is a node index; a negative one is a leaf, with leaf = -1 - child, so -1
// is leaf 0 and -2 is leaf 1.
struct FixtureNode {
    int32_t plane = 0, front = -1, back = -1;
    int32_t mins[3] = {-4096, -4096, -4096}, maxs[3] = {4096, 4096, 4096};
};

struct FixtureLeaf {
    int32_t cluster = 0, area = 0;
    int32_t mins[3] = {-4096, -4096, -4096}, maxs[3] = {4096, 4096, 4096};
    int32_t firstLeafFace = 0, leafFaceCount = 0, firstLeafBrush = 0, leafBrushCount = 0;
};

// The vectors may contradict one another, as nothing here validates them. A test can therefore
// produce a well-formed file with exactly one bad index in it.
class LevelWriter {
public:
    int32_t version = 46;
    std::string signature = "IBSP";
    std::string entities = "{\n\"classname\" \"worldspawn\"\n}\n";
    std::vector<std::string> textures;
    std::vector<float> planes;  // four floats each
    std::vector<FixtureNode> nodes;
    std::vector<FixtureLeaf> leaves;
    std::vector<int32_t> leafFaces;
    std::vector<FixtureFace> faces;
    std::vector<int32_t> meshVertices;
    std::vector<FixtureVertex> vertices;
    std::vector<std::vector<uint8_t>> lightmaps;  // 49152 bytes each
    std::vector<uint8_t> visibility;              // whole lump

    // A level of one leaf holding every face, under one node splitting on z = 0... both
    // children the same leaf would be a shared child, so the back child is an empty leaf.
    void OneLeafHoldingAllFaces() {
        // The plane faces up at height -100000, so geometry at ordinary heights lies on its front
        // side, where child -1 leads to leaf 0.
        planes = {0, 0, 1, -100000};
        nodes = {FixtureNode{}};
        nodes[0].front = -1;
        nodes[0].back = -2;
        leaves.assign(2, FixtureLeaf{});
        leafFaces.clear();
        // Lists the faces present at this moment, in order. Faces added after the call are written
        // to the file but belong to no leaf until it is called again.
        for (std::size_t i = 0; i < faces.size(); ++i) leafFaces.push_back(static_cast<int32_t>(i));
        leaves[0].leafFaceCount = static_cast<int32_t>(faces.size());
        // Cluster -1 places the empty leaf outside the visibility data, so it needs no vector
        // there.
        leaves[1].cluster = -1;
    }

    // Collects the 17 lumps first, because the table at the front needs their final lengths, then
    // appends them in index order without padding. Lumps that no table feeds stay empty but still
    // get an entry with a valid offset.
    std::vector<uint8_t> Write() const {
        std::vector<std::vector<uint8_t>> lumps(17);
        Put(lumps[0], entities.data(), entities.size());
        for (const std::string& name : textures) {
            char record[72] = {};
            // A name of 64 characters or more fills its field and leaves no terminating zero; a
            // shorter one is zero-padded. The last eight bytes of the record stay zero.
            std::memcpy(record, name.data(), name.size() < 64 ? name.size() : 64);
            Put(lumps[1], record, sizeof record);
        }
        Put(lumps[2], planes.data(), planes.size() * 4);
        for (const FixtureNode& n : nodes) {
            int32_t r[9] = {n.plane, n.front, n.back, n.mins[0], n.mins[1], n.mins[2], n.maxs[0], n.maxs[1], n.maxs[2]};
            Put(lumps[3], r, sizeof r);
        }
        for (const FixtureLeaf& l : leaves) {
            int32_t r[12] = {l.cluster,       l.area,          l.mins[0],        l.mins[1],
                             l.mins[2],       l.maxs[0],       l.maxs[1],        l.maxs[2],
                             l.firstLeafFace, l.leafFaceCount, l.firstLeafBrush, l.leafBrushCount};
            Put(lumps[4], r, sizeof r);
        }
        Put(lumps[5], leafFaces.data(), leafFaces.size() * 4);
        for (const FixtureFace& f : faces) {
            static_assert(sizeof(FixtureFace) == 104, "face records are written whole");
            Put(lumps[13], &f, sizeof f);
        }
        Put(lumps[11], meshVertices.data(), meshVertices.size() * 4);
        for (const FixtureVertex& v : vertices) {
            static_assert(sizeof(FixtureVertex) == 44, "vertex records are written whole");
            Put(lumps[10], &v, sizeof v);
        }
        for (const std::vector<uint8_t>& map : lightmaps) Put(lumps[14], map.data(), map.size());
        Put(lumps[16], visibility.data(), visibility.size());

        // The header is 4 bytes of signature, 4 of version and 17 entries of 8 bytes: 8 + 17 * 8 =
        // 144.
        std::vector<uint8_t> out(144);
        std::memcpy(out.data(), signature.data(), signature.size() < 4 ? signature.size() : 4);
        std::memcpy(out.data() + 4, &version, 4);
        for (int i = 0; i < 17; ++i) {
            // Taken before the append, so it is where this lump starts. With the default entities
            // lump 0 starts at 144 and, being 29 bytes long, puts lump 1 at 173; offsets need not
            // be multiples of four.
            const int32_t offset = static_cast<int32_t>(out.size());
            const int32_t length = static_cast<int32_t>(lumps[i].size());
            std::memcpy(out.data() + 8 + 8 * i, &offset, 4);
            std::memcpy(out.data() + 12 + 8 * i, &length, 4);
            out.insert(out.end(), lumps[i].begin(), lumps[i].end());
        }
        return out;
    }

    // Changes the table entry alone; the lump's bytes stay where they are. The level must hold a
    // whole header, and lump must be 0 to 16.
    static void SetLump(std::vector<uint8_t>& level, int lump, int32_t offset, int32_t length) {
        std::memcpy(level.data() + 8 + 8 * lump, &offset, 4);
        std::memcpy(level.data() + 12 + 8 * lump, &length, 4);
    }
    static void LumpOf(const std::vector<uint8_t>& level, int lump, int32_t& offset, int32_t& length) {
        std::memcpy(&offset, level.data() + 8 + 8 * lump, 4);
        std::memcpy(&length, level.data() + 12 + 8 * lump, 4);
    }

private:
    static void Put(std::vector<uint8_t>& lump, const void* data, std::size_t size) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        lump.insert(lump.end(), bytes, bytes + size);
    }
};

// A square polygon face of four vertices at z = height, side 2 * half, around (0, 0).
inline void AddSquare(LevelWriter& level, float half, float height, int32_t texture, int32_t lightmap = -1) {
    FixtureFace face;
    face.texture = texture;
    face.type = 1;
    // Read before the corners are pushed, so it is the index of the first of them.
    face.firstVertex = static_cast<int32_t>(level.vertices.size());
    face.vertexCount = 4;
    face.lightmap = lightmap;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
        FixtureVertex v;
        v.position[0] = c[0] * half;
        v.position[1] = c[1] * half;
        v.position[2] = height;
        // Maps corner -1 to 0 and +1 to 1, so the texture spans the square once whatever its size.
        v.texCoord[0] = (c[0] + 1) / 2;
        v.texCoord[1] = (c[1] + 1) / 2;
        v.lightmapCoord[0] = v.texCoord[0];
        v.lightmapCoord[1] = v.texCoord[1];
        level.vertices.push_back(v);
    }
    level.faces.push_back(face);
}

// A level with every table in use: a polygon, a mesh, a patch, light maps and visibility.
inline LevelWriter FullLevel() {
    LevelWriter w;
    w.textures = {"textures/base/wall", "textures/base/floor"};
    AddSquare(w, 64, 0, 0, 0);
    FixtureFace mesh;
    mesh.type = 3;
    mesh.texture = 1;
    // Shares the square's four vertices; the six mesh vertices are relative to firstVertex and
    // form two triangles.
    mesh.firstVertex = 0;
    mesh.vertexCount = 4;
    mesh.firstMeshVertex = 0;
    mesh.meshVertexCount = 6;
    w.meshVertices = {0, 1, 2, 0, 2, 3};
    w.faces.push_back(mesh);
    FixtureFace patch;
    patch.type = 2;
    // The patch has its own nine control points, 4 to 12, which brings the level to 13 vertices.
    // Hostile tests pick their out-of-range values from these counts.
    patch.firstVertex = static_cast<int32_t>(w.vertices.size());
    patch.vertexCount = 9;
    patch.patchSize[0] = 3;
    patch.patchSize[1] = 3;
    for (int i = 0; i < 9; ++i) {
        FixtureVertex v;
        v.position[0] = static_cast<float>(i % 3) * 32;
        v.position[1] = static_cast<float>(i / 3) * 32;
        w.vertices.push_back(v);
    }
    w.faces.push_back(patch);
    w.lightmaps.assign(1, std::vector<uint8_t>(128 * 128 * 3, 40));
    // Must follow the last face, so that the leaf lists all three.
    w.OneLeafHoldingAllFaces();
    // Two little-endian integers, one vector of four bytes, and then that vector, with the bit of
    // cluster 0 set.
    w.visibility = {1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0};
    return w;
}

// The first player start of a level's entities, in level units, and the way it faces (degrees
// about the level's up axis from +x; 0 when the start names none).
inline bool FirstPlayerStart(const std::vector<uint8_t>& entities, float (&origin)[3], float* angle = nullptr) {
    const std::string text(entities.begin(), entities.end());
    std::size_t at = text.find("info_player_deathmatch");
    if (at == std::string::npos) return false;
    // Widens the match to its enclosing braces, so keys of neighbouring entities are not picked
    // up.
    const std::size_t open = text.rfind('{', at), close = text.find('}', at);
    const std::string block = text.substr(open, close - open);
    if (angle) {
        *angle = 0;
        // The quotes are part of the search, so a longer key such as "angles" does not match. The
        // key is 7 characters long, so the next quote from there opens the value.
        const std::size_t key = block.find("\"angle\"");
        if (key != std::string::npos) std::sscanf(block.c_str() + block.find('"', key + 7) + 1, "%f", angle);
    }
    const std::size_t key = block.find("\"origin\"");
    if (key == std::string::npos) return false;
    const std::size_t quote = block.find('"', key + 8);
    // Succeeds only when three numbers were read; on failure origin may already be partly
    // overwritten.
    return std::sscanf(block.c_str() + quote + 1, "%f %f %f", &origin[0], &origin[1], &origin[2]) == 3;
}

}  // namespace vantor::testing::bsp
