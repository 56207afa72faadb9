// The light mapper: bakes static point lights into light-map pages. The caller lists meshes
// (an object's limb meshes, or every area mesh of the static world) and lights, then builds:
// every face of every listed mesh gets a square grid of lumels on its plane, lit by the
// lights that reach the mesh (distance attenuation, a facing term, portal visibility through
// the world and shadow rays against its occluding meshes); the blocks are packed into pages
// (light_atlas.h), the face's second texture-coordinate set points into its cell and the mesh
// draws the page in stage 0 (added to the vertex colour) and its own texture in stage 1.
//
// What a caller must know: one mapper lives for the run (GetLightMapper). A build blocks its
// caller; the lumels of the faces of all its meshes are computed together on every core the
// process may use (or the thread count set), with results equal to one core's. Lights are kept across builds,
// entries are consumed by each. A lit mesh is left unindexed in format 0x212. Without a
// static world every lumel is black. Progress goes to the core record's loading step.
#pragma once

#include <cstdint>
#include <vector>

#include "objects/lightmap/lightmap_world_queries.h"
#include "objects/model/records.h"
#include "platform/win32/com.h"

namespace vantor::objects::lightmap {

class LightMapAtlas;
using vantor::objects::model::BoundsBlock;
using vantor::objects::model::FrameRecord;
using vantor::objects::model::ObjectRecord;

struct LightMapLight {
    int node = 0;  // 1-based node holding the light, 0 for none
    float x = 0, y = 0, z = 0;
    float radius = 0;
    float factor = 0;  // brightness percent / 100
    float red = 0, green = 0, blue = 0;
    std::uint8_t castShadows = 0;
};

struct LightMapEntry {
    FrameRecord* frame = nullptr;  // null for a world mesh
    MeshRecord* mesh = nullptr;
    ObjectRecord* object = nullptr;  // the object (or instance) placing the mesh; null for a world mesh
};

class LightMapper {
public:
    LightMapper() = default;
    LightMapper(const LightMapper&) = delete;
    LightMapper& operator=(const LightMapper&) = delete;

    // Each mesh is listed once; null objects, limbs out of range and frames without meshes
    // are passed over.
    void AddObject(ObjectRecord* object);
    void AddLimb(ObjectRecord* object, int limb);
    void AddStaticWorld(StaticWorld* world);
    void AddLight(float x, float y, float z, float radius, float red, float green, float blue, float brightness,
                  bool castShadows);
    void ClearLights() { lights_.clear(); }
    // Lumel size kept in 4..128 and colour step in 0..255; a null or empty folder writes no
    // page file. world: the current static world, or null.
    void Build(int lumelSize, int colourStep, const char* folder, StaticWorld* world);

    // 0 (the default): every core the process may run on.
    void SetThreadCount(int threads) { threads_ = threads < 0 ? 0 : threads; }
    int ThreadCount() const;
    // The threads the last build's last batch of meshes was lit on.
    int LastWorkerCount() const { return lastWorkers_; }

    const std::vector<LightMapLight>& Lights() const { return lights_; }
    const std::vector<LightMapEntry>& Entries() const { return entries_; }
    int LumelSize() const { return lumelSize_; }
    int ColourStep() const { return colourStep_; }
    int PageCounter() const { return pageCounter_; }
    // Every page texture made; the meshes draw them, so they stay until ReleasePages (when
    // the objects go).
    const std::vector<ComRef<IDirect3DTexture9>>& Pages() const { return pages_; }
    void ReleasePages() { pages_.clear(); }

private:
    struct LightInRange {
        const LightMapLight* light = nullptr;
        std::vector<ReachedFrustum> frusta;
        std::vector<const MeshRecord*> occluders;
    };
    // A mesh ready to be lit: in world space, with its lights and room for its lumels.
    struct PreparedEntry {
        const LightMapEntry* entry = nullptr;
        MeshRecord* mesh = nullptr;
        bool place = false;
        D3DXMATRIX toWorld;
        std::vector<LightInRange> lights;
        std::vector<std::uint32_t> blocks;
        std::vector<std::uint8_t> flags;
    };

    void Append(FrameRecord* frame, MeshRecord* mesh, ObjectRecord* object);
    bool Listed(const MeshRecord* mesh) const;
    bool PrepareEntry(const LightMapEntry& entry, StaticWorld* world, PreparedEntry& out);
    void FinishEntry(PreparedEntry& prepared);
    void GatherLights(const MeshRecord& mesh, const BoundsBlock& bounds, StaticWorld& world,
                      std::vector<LightInRange>& lights) const;
    void LightFaces(std::vector<PreparedEntry>& batch);
    int ProcessMesh(MeshRecord* mesh, ObjectRecord* owner, LightMapAtlas& atlas,
                    const std::vector<std::uint32_t>& blocks, const std::vector<std::uint8_t>& flags);
    bool IsPage(const IDirect3DBaseTexture9* texture) const;

    std::vector<LightMapLight> lights_;
    std::vector<LightMapEntry> entries_;
    int lumelSize_ = 4;
    int colourStep_ = 0;
    const char* folder_ = nullptr;
    int pageCounter_ = 0;
    int threads_ = 0;
    int lastWorkers_ = 0;
    std::vector<ComRef<IDirect3DTexture9>> pages_;
};

LightMapper& GetLightMapper();

}  // namespace vantor::objects::lightmap
