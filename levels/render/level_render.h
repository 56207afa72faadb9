// Drawing a loaded level for one camera and pass: the leaf holding the eye, the leaves its
// cluster sees (every leaf from outside the level) and that lie in the camera's view, the
// faces of those leaves that face the eye, then the faces group by group: plain groups with
// their texture and light map in two stages, shader groups stage by stage with each stage's
// blending, depth, alpha test and per-frame texture coordinates (computed on copies, so the
// level's vertices never change). The static geometry is on the device once per level
// (LevelBuffers): each frame the visible faces of a group are drawn in one call per light
// map. The visibility walk needs no device, so it is tested on its own.
#pragma once

#include <cstdint>
#include <vector>

#include "levels/bsp/bsp_level.h"
#include "levels/shaders/shader_scripts.h"
#include "levels/textures/level_textures.h"
#include "platform/d3d9/d3d9.h"
#include "platform/win32/com.h"

namespace vantor::levels::render {

// The plane of the view matrix that tells what lies in front of the camera: d(p) = p . n + w.
struct CullPlane {
    float n[3] = {0, 0, 0};
    float w = 1;
};
CullPlane CullPlaneOfView(const D3DMATRIX& view);
bool BoxBehind(const CullPlane& plane, const float (&lo)[3], const float (&hi)[3]);

// What the camera can see: the plane in front of it and, with a projection, the four sides of
// its view. A box wholly behind any one of them is out of view.
struct ViewVolume {
    CullPlane planes[5];
    int count = 1;
};
ViewVolume ViewVolumeOf(const D3DMATRIX& view, const D3DMATRIX& projection);
bool BoxOutside(const ViewVolume& volume, const float (&lo)[3], const float (&hi)[3]);

// The leaf holding a level-unit point, or -1 for a level without nodes.
int32_t EyeLeaf(const bsp::LevelData& level, const bsp::Vec3& eye);

// Marks (1) the faces to draw for an eye in level units; marks holds one byte per face.
void MarkVisibleFaces(const bsp::LevelData& level, const shaders::ShaderList& shaders, const bsp::Vec3& eye,
                      const ViewVolume& volume, std::vector<uint8_t>& marks);
// The same with the plane in front of the camera alone.
void MarkVisibleFaces(const bsp::LevelData& level, const shaders::ShaderList& shaders, const bsp::Vec3& eye,
                      const CullPlane& plane, std::vector<uint8_t>& marks);

// The faces of one group that share a light map (and, in plain groups, the vertex-colour mode
// of mesh faces): drawn in one call.
struct FaceBatch {
    int32_t lightmap = -1;
    bool vertexColour = false;
    std::vector<int32_t> faces;
};

// The distance bands a sorted batch's faces fall in (the last reaches to any distance): the
// groups that write depth are drawn band by band, nearest first over all groups.
inline constexpr int kDistanceBands = 5;

// What a frame draws of a batch: its visible faces' triangles in the frame's index buffer.
struct BatchRange {
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    int faces = 0;
    float nearest = 0;  // of a sorted batch, the squared distance from the eye to its nearest piece
    // Of a sorted batch, per distance band: the index count from firstIndex to the band's end,
    // its faces (each counted in the band of its nearest piece), and its nearest piece's distance.
    uint32_t bandEnd[kDistanceBands] = {};
    int bandFaces[kDistanceBands] = {};
    float bandNearest[kDistanceBands] = {};
    // The part of the batch in band k (the whole batch for -1).
    BatchRange Band(int k) const;
};

// The level's vertices (the level's, then each patch's) in one managed vertex buffer, every
// face's triangles as 32-bit indices into it, the groups' batches, and a managed index buffer
// large enough for every face, refilled each frame with the visible faces batch by batch.
class LevelBuffers {
public:
    // Made once per level; false (and nothing held) when the device cannot make the buffers,
    // in which case the faces are drawn one by one from the level's vertices.
    bool Build(IDirect3DDevice9* device, const bsp::LevelData& level);
    void Clear();
    bool Ready() const { return vertices_ && frameIndices_; }
    // Batches of group g, in group order.
    const std::vector<FaceBatch>& Batches(std::size_t group) const { return batches_[group]; }
    // Gathers the marked faces of every batch into the frame's index buffer; ranges[g][b]
    // receives each batch's part. The faces of groups marked opaque go nearest the eye (engine
    // units) first, so that depth tests spare what they hide, with the index counts of their
    // distance bands; the others keep their order.
    // False when the buffer would not lock.
    bool Gather(const std::vector<uint8_t>& marks, const std::vector<uint8_t>& opaqueGroups, const bsp::Vec3& eye,
                std::vector<std::vector<BatchRange>>& ranges);
    // Draws a range (the buffers bound first, since drawing from memory unbinds them).
    void Draw(IDirect3DDevice9* device, const BatchRange& range) const;
    uint32_t VertexCount() const { return vertexCount_; }

private:
    vantor::platform::ComRef<IDirect3DVertexBuffer9> vertices_;
    vantor::platform::ComRef<IDirect3DIndexBuffer9> frameIndices_;
    uint32_t vertexCount_ = 0;
    std::vector<uint32_t> faceFirst_;  // per face, into triangles_; one more at the end
    std::vector<uint32_t> triangles_;  // every face's triangle indices, face after face
    // Each face as pieces no wider than a few hundred level units (one for most faces), so
    // that the parts of a large face sort by their own distance: a piece's triangles in
    // pieceTriangles_ and the middle of their box.
    struct Piece {
        uint32_t first = 0, count = 0;
        uint32_t face = 0;
        bsp::Vec3 centre;
    };
    std::vector<Piece> pieces_;
    std::vector<uint32_t> facePieces_;      // per face, into pieces_; one more at the end
    std::vector<uint32_t> pieceTriangles_;  // every face's triangles, piece after piece
    std::vector<uint32_t> faceSeen_;        // per face, the last batch that counted it
    uint32_t batchStamp_ = 0;
    std::vector<std::pair<float, uint32_t>> order_;  // a sorted batch's pieces by distance
    std::vector<std::vector<FaceBatch>> batches_;    // per group
    std::vector<uint32_t> frame_;                    // the frame's gathered indices
};

struct DrawContext {
    IDirect3DDevice9* device = nullptr;
    const bsp::LevelData* level = nullptr;
    const shaders::ShaderList* shaders = nullptr;
    const textures::LevelTextureManager* textures = nullptr;
    LevelBuffers* buffers = nullptr;  // without ready buffers the faces are drawn one by one
    bsp::Vec3 eyeEngine;              // the world camera (or the reflection position)
    bsp::Vec3 environmentCamera;      // engine units, for environment coordinates
    uint32_t milliseconds = 0;        // system time
    bool fog = true;                  // the scene's fog is on
    int* polygonCounter = nullptr;
};

// Draws the level (nothing without vertices); returns the number of faces drawn.
int DrawLevel(const DrawContext& context);

}  // namespace vantor::levels::render
