// The Quake-3 BSP level reader: the bytes of one level member become one LevelData record,
// the raw tables that visibility and collision walk (kept in level units) and the vertices,
// 16-bit indices, faces and tessellated patches in engine units that drawing and collision
// use. Every lump and every index the level holds is checked against its table while the
// record is read, so a level that is read can be walked without further checks; a refused
// level leaves the caller's record as it was. The node tree is checked to be a tree (no node
// reached twice from node 0), so every walk over it ends.
//
// Shader matching, textures and light-map textures are the level library's: it gives each
// face its texture key and then groups the faces (GroupFaces).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "levels/bsp/bsp_limits.h"

namespace vantor::levels::bsp {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct Plane {
    Vec3 normal;
    float distance = 0;
};

// A negative child c is leaf -(c + 1).
struct Node {
    int32_t plane = 0;
    int32_t children[2] = {0, 0};  // front, back
    int32_t mins[3] = {0, 0, 0};
    int32_t maxs[3] = {0, 0, 0};
};

struct Leaf {
    int32_t cluster = 0;
    int32_t area = 0;
    int32_t mins[3] = {0, 0, 0};
    int32_t maxs[3] = {0, 0, 0};
    int32_t firstLeafFace = 0;
    int32_t leafFaceCount = 0;
    int32_t firstLeafBrush = 0;
    int32_t leafBrushCount = 0;
};

// The face record as the file holds it.
struct FileFace {
    int32_t texture = 0;
    int32_t effect = 0;
    int32_t type = 0;
    int32_t firstVertex = 0;
    int32_t vertexCount = 0;
    int32_t firstMeshVertex = 0;
    int32_t meshVertexCount = 0;
    int32_t lightmap = 0;
    int32_t lightmapStart[2] = {0, 0};
    int32_t lightmapSize[2] = {0, 0};
    Vec3 lightmapOrigin;
    Vec3 lightmapVectors[2];  // a patch's bounding box (minimum, maximum)
    Vec3 normal;
    int32_t patchSize[2] = {0, 0};  // control points across, down
};

struct FileVertex {
    Vec3 position;
    float texCoord[2] = {0, 0};
    float lightmapCoord[2] = {0, 0};
    Vec3 normal;
    uint8_t colour[4] = {0, 0, 0, 0};  // red, green, blue, alpha
};

// The drawn and collided vertex: position, normal, diffuse, two coordinate sets (44 bytes).
struct LevelVertex {
    float position[3];
    float normal[3];
    uint32_t diffuse;  // A8R8G8B8
    float texCoord[2];
    float lightmapCoord[2];
};
static_assert(sizeof(LevelVertex) == 44, "the level vertex is 44 bytes");
inline constexpr uint32_t kLevelVertexFvf = 0x002 | 0x010 | 0x040 | 0x200;  // XYZ, NORMAL, DIFFUSE, TEX2

struct PatchMesh {
    std::vector<LevelVertex> vertices;  // a grid of columns x rows, row after row
    std::vector<uint16_t> indices;      // a triangle list
    int32_t columns = 0, rows = 0;
};

struct WorldFace {
    int32_t type = 0;
    int32_t firstVertex = 0;
    int32_t vertexCount = 0;
    int32_t firstIndex = 0;
    int32_t indexCount = 0;
    int32_t textureKey = -1;  // -2 - shader index with a shader, else a texture index or -1
    int32_t shader = -1;
    int32_t lightmap = -1;  // light-map table index, set by the level library
    int32_t patch = -1;     // patch slot
};

struct TextureGroup {
    int32_t key = 0;
    std::vector<int32_t> faces;
};

struct Visibility {
    int32_t vectorCount = 0;
    int32_t bytesPerVector = 0;
    std::vector<uint8_t> bits;  // vectorCount * bytesPerVector bytes
};

struct LevelData {
    // Raw tables, level units.
    std::vector<uint8_t> entities;
    std::vector<Plane> planes;
    std::vector<uint8_t> models;
    std::vector<Node> nodes;
    std::vector<Leaf> leaves;
    std::vector<int32_t> leafFaces;
    std::vector<FileFace> faces;
    std::vector<int32_t> meshVertices;
    std::vector<std::string> textureNames;
    std::vector<FileVertex> fileVertices;
    std::vector<std::vector<uint8_t>> lightmaps;  // brightened, red, green, blue
    Visibility visibility;
    bool visibilityPresent = false;
    std::vector<uint8_t> leafBrushes;
    std::vector<uint8_t> brushes;
    std::vector<uint8_t> brushSides;

    // Built, engine units.
    std::vector<LevelVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<PatchMesh> patches;
    std::vector<WorldFace> worldFaces;
    std::vector<TextureGroup> groups;
};

// Reads a level into out; on any refusal out is untouched and the reason is returned.
BspError ReadBspLevel(const uint8_t* data, std::size_t size, LevelData& out);

// The independent parts, for the reader and its tests.
Vec3 LevelToEnginePoint(const Vec3& level);
Vec3 EngineToLevelPoint(const Vec3& engine);
LevelVertex ToLevelVertex(const FileVertex& vertex);
void BrightenLightmap(uint8_t* texels, std::size_t texelCount);
// The patch's subdivision levels (across, down) before the grid bound: each control span
// becomes 2^level spans, enough to bring the curve within kPatchTolerance of its chords in
// every row (across) or column (down); false when a direction has no triple of distinct end
// points.
bool PatchSubdivision(const FileVertex* control, int width, int height, int& across, int& down);
// Tessellates the patch of a face whose control points are control[0, width * height); false
// (nothing stored) for widths or heights even or below 3, flat directions and grids that
// cannot be kept within kMaxPatchVertices. TessellatePatchAt takes the levels given.
bool TessellatePatch(const FileVertex* control, int width, int height, PatchMesh& out);
bool TessellatePatchAt(const FileVertex* control, int width, int height, int across, int down, PatchMesh& out);
// Levels (across, down) of patches sharing a boundary span (its three control points, in
// either order) raised to the finest of them, so their grids meet point for point.
void MatchSharedPatchEdges(const std::vector<const FileVertex*>& controls, const std::vector<int>& widths,
                           const std::vector<int>& heights, std::vector<std::array<int, 2>>& levels);
// Groups the faces by their texture keys (ascending keys, faces in the order the exchange sort
// leaves them).
std::vector<TextureGroup> GroupFaces(const std::vector<WorldFace>& faces);

}  // namespace vantor::levels::bsp
