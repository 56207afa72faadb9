/*
 * Bakes point lights into square colour grids, one per triangle, and gives each mesh the atlas
 * page that holds its grids. Callers first fill two lists, meshes and lights; Build then finds
 * each light's world node and works through the meshes in batches. PrepareEntry brings a mesh into
 * the fixed vertex layout and world space, LightFaces computes the lumels on several threads,
 * FinishEntry moves the vertices back, and ProcessMesh packs the blocks and rewrites the texture
 * slots on the calling thread. Prepared meshes hold pointers into both lists, so neither list may
 * change while Build runs.
 */
#include "objects/lightmap/light_mapper.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#include "objects/geometry/d3dx_mesh_conversion.h"
#include "objects/geometry/frustum.h"
#include "objects/lightmap/light_atlas.h"
#include "objects/lightmap/lightmap_hooks.h"
#include "objects/lightmap/lightmap_limits.h"
#include "objects/model/mesh_data.h"
#include "objects/model/mesh_services.h"
#include "objects/model/transform.h"
#include "objects/render/buffers.h"
#include "runtime/core/core_record.h"

namespace vantor::objects::lightmap {

namespace geometry = vantor::objects::geometry;
namespace model = vantor::objects::model;
using vantor::objects::world::WorldNode;

// Constructed on the first call. Page references that ReleasePages has not dropped stay held until
// the program exits.
LightMapper& GetLightMapper() {
    static LightMapper mapper;
    return mapper;
}

namespace {

// Holds the test observer; empty until SetLumelObserver fills it, and Build tests for that before
// each call.
vantor::testing::LumelObserver& Observer() {
    static vantor::testing::LumelObserver observer;
    return observer;
}

// Does nothing while there is no core record, so a build also runs without one.
void Progress(int code) {
    if (CoreRecord* core = ::GetCoreRecord()) core->lastLoadingStep = code;
}

// Faces handed to a worker at a time.
constexpr int kFacesPerTask = 8;

// The vertex must already be in the light-map layout: position 12 bytes, normal 12, set 0 8, then
// set 1 at byte 32, 40 in all.
float* SetOne(std::uint8_t* vertex) { return reinterpret_cast<float*>(vertex + kSetOneOffset); }
D3DXVECTOR3 PositionOf(const std::uint8_t* vertex) {
    D3DXVECTOR3 p;
    std::memcpy(&p, vertex, sizeof p);
    return p;
}

// Moves positions and leaves the stored normals alone; lighting does not read those, since
// SetupFaceGrid derives each face's normal from the moved corners.
void TransformPositions(MeshRecord& mesh, const D3DXMATRIX& m) {
    for (int v = 0; v < mesh.vertexCount; ++v) {
        std::uint8_t* at = mesh.vertexData.data() + std::size_t(v) * std::size_t(mesh.stride);
        D3DXVECTOR3 p = PositionOf(at);
        D3DXVec3TransformCoord(&p, &p, &m);
        std::memcpy(at, &p, sizeof p);
    }
}

// 1 x, 2 y, 3 z; ties go to z.
int DominantAxis(const D3DXVECTOR3& n) {
    // The answer names the coordinate SetupFaceGrid drops and later solves for by dividing by that
    // normal component, so a large one is wanted. The sign does not matter: (0.1, -0.9, 0.4) gives
    // 2.
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax > ay && ax > az) return 1;
    if (ay > ax && ay > az) return 2;
    return 3;
}

// A face's plane and lumel grid: corners C0 at (min u, min v), C1 = C0 + Eu at (max u, min v)
// and C2 = C0 + Ev at (min u, max v).
struct FaceGrid {
    D3DXVECTOR3 p[3];
    // Unit length; its side follows from the winding p[0], p[1], p[2], and a light must stand on
    // that side to reach the face.
    D3DXVECTOR3 normal;
    D3DXVECTOR3 c0, eu, ev;
};

// Writes the face's 0..1 grid coordinates into set 1. False for a face without area, or one
// whose plane the projection cannot solve: such a face is left black.
bool SetupFaceGrid(std::uint8_t* face, FaceGrid& g) {
    for (int k = 0; k < 3; ++k) g.p[k] = PositionOf(face + std::size_t(k) * kLightMapStride);
    const D3DXVECTOR3 e1 = g.p[1] - g.p[0], e2 = g.p[2] - g.p[0];
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &e1, &e2);
    // Corners on one line, or on one point, give a zero cross product, which has no direction to
    // normalise.
    if (D3DXVec3Length(&cross) <= 0) return false;
    D3DXVec3Normalize(&g.normal, &cross);
    int axis = DominantAxis(g.normal);
    const float along[3] = {g.normal.x, g.normal.y, g.normal.z};
    // An x and y tie projected along z would solve by n.z = 0.
    if (along[axis - 1] == 0) axis = std::fabs(g.normal.x) >= std::fabs(g.normal.y) ? 1 : 2;
    // Axis 1 projects to (y, z), axis 2 to (x, z) and axis 3 to (x, y). The triangle (0,0,5),
    // (4,0,5), (0,2,5) has normal (0,0,1), so u runs 0 to 4 and v 0 to 2, and set 1 becomes (0,0),
    // (1,0), (0,1).
    float u[3], v[3];
    for (int k = 0; k < 3; ++k) {
        const D3DXVECTOR3& q = g.p[k];
        u[k] = axis == 1 ? q.y : q.x;
        v[k] = axis == 3 ? q.y : q.z;
    }
    const float minU = std::min({u[0], u[1], u[2]}), maxU = std::max({u[0], u[1], u[2]});
    const float minV = std::min({v[0], v[1], v[2]}), maxV = std::max({v[0], v[1], v[2]});
    const float width = maxU - minU, height = maxV - minV;
    // Both extents are divisors just below. The negated form also turns away NaN, which a plain
    // "<= 0" test would let through.
    if (!(width > 0) || !(height > 0)) return false;
    for (int k = 0; k < 3; ++k) {
        float* set1 = SetOne(face + std::size_t(k) * kLightMapStride);
        set1[0] = (u[k] - minU) / width;
        set1[1] = (v[k] - minV) / height;
    }
    const D3DXVECTOR3& n = g.normal;
    // The plane is n.p + d = 0. Each corner fixes two coordinates and solves the third: in the
    // triangle above d is -5, so every corner gets z = 5, with eu = (4,0,0) and ev = (0,2,0).
    const float d = -D3DXVec3Dot(&n, &g.p[0]);
    auto corner = [&](float cu, float cv) {
        if (axis == 1) return D3DXVECTOR3(-(d + n.y * cu + n.z * cv) / n.x, cu, cv);
        if (axis == 2) return D3DXVECTOR3(cu, -(d + n.x * cu + n.z * cv) / n.y, cv);
        return D3DXVECTOR3(cu, cv, -(d + n.x * cu + n.y * cv) / n.z);
    };
    g.c0 = corner(minU, minV);
    g.eu = corner(maxU, minV) - g.c0;
    g.ev = corner(minU, maxV) - g.c0;
    return true;
}

// Guards the fixed 40-byte stride and three-vertices-a-face reading used from here on. The size
// test keeps the face pointers inside vertexData.
bool InLightMapLayout(const MeshRecord& mesh) {
    if (mesh.fvf != kLightMapFvf || mesh.stride != kLightMapStride || mesh.primitiveType != D3DPT_TRIANGLELIST ||
        mesh.vertexCount < 0 || mesh.vertexData.size() < std::size_t(mesh.vertexCount) * std::size_t(kLightMapStride))
        return false;
    // Faces are read as consecutive vertices: indices, if the conversion kept any, must be in order.
    for (int i = 0; i < mesh.indexCount && i < int(mesh.indexData.size()); ++i)
        if (mesh.indexData[std::size_t(i)] != std::uint32_t(i)) return false;
    return true;
}

// Cuts a light's share down to a multiple of step; 0 leaves it as it is. It works on each light
// before the sum, so with step 10 two shares of 19 add up to 20, not 30, and a share of 9 adds
// nothing.
float StepColour(float value, int step) {
    if (step <= 0) return value;
    return float(int(value) / step * step);
}

}  // namespace

// An explicit count wins, then the process's affinity mask, which can be smaller than the machine.
// The last resort may report 0, hence the floor of 1.
int LightMapper::ThreadCount() const {
    if (threads_ > 0) return threads_;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return std::max(1u, std::thread::hardware_concurrency());
}

// The mesh pointer alone is the key. When an instance and its source are both added, the first one
// added decides which object's matrix places the mesh.
bool LightMapper::Listed(const MeshRecord* mesh) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const LightMapEntry& e) { return e.mesh == mesh; });
}

void LightMapper::Append(FrameRecord* frame, MeshRecord* mesh, ObjectRecord* object) {
    if (!mesh || Listed(mesh)) return;
    entries_.push_back({frame, mesh, object});
}

// The entry pairs the source's frame and mesh with the object passed in, so PrepareEntry later
// computes the world matrix from the instance.
void LightMapper::AddObject(ObjectRecord* object) {
    if (!object) return;
    // An instance places its source's meshes by its own matrix; the source is not moved.
    ObjectRecord* source = object->instanceSource ? object->instanceSource : object;
    for (FrameRecord* frame : source->frameList)
        if (frame && frame->mesh) Append(frame, frame->mesh, object);
}

// The limb is a zero-based index into the object's own frame list; instanceSource is not followed
// here as it is in AddObject.
void LightMapper::AddLimb(ObjectRecord* object, int limb) {
    if (!object || limb < 0 || limb >= int(object->frameList.size())) return;
    FrameRecord* frame = object->frameList[std::size_t(limb)];
    if (frame && frame->mesh) Append(frame, frame->mesh, object);
}

void LightMapper::AddStaticWorld(StaticWorld* world) {
    Progress(kStepAddWorld);
    if (!world) return;
    Progress(kStepCollectMeshes);
    std::vector<MeshRecord*> meshes;
    world->GetAreaMeshes(meshes);
    Progress(kStepCollected);
    // The four per-mesh codes are written even for a mesh that is then passed over; kStepMeshAdded
    // follows only a mesh that was listed.
    for (MeshRecord* mesh : meshes) {
        for (int code = kStepMeshFirst; code < kStepMeshAdded; ++code) Progress(code);
        if (!mesh || Listed(mesh)) continue;
        entries_.push_back({nullptr, mesh, nullptr});
        Progress(kStepMeshAdded);
    }
    Progress(kStepWorldAdded);
}

// Brightness is multiplied into the colour here, so lighting reads just the colour: red 200 at
// brightness 50 is stored as 100. The node stays 0 until Build looks it up.
void LightMapper::AddLight(float x, float y, float z, float radius, float red, float green, float blue,
                           float brightness, bool castShadows) {
    LightMapLight light;
    light.x = x;
    light.y = y;
    light.z = z;
    light.radius = radius;
    light.factor = brightness / 100.0f;
    light.red = red * light.factor;
    light.green = green * light.factor;
    light.blue = blue * light.factor;
    light.castShadows = castShadows ? 1 : 0;
    lights_.push_back(light);
}

// Tells a mesh lit by an earlier build from one still drawing its own texture in slot 0. This
// relies on pages_ keeping its textures from build to build.
bool LightMapper::IsPage(const IDirect3DBaseTexture9* texture) const {
    return texture && std::any_of(pages_.begin(), pages_.end(), [&](const ComRef<IDirect3DTexture9>& p) {
               return static_cast<const IDirect3DBaseTexture9*>(p.Get()) == texture;
           });
}

void LightMapper::GatherLights(const MeshRecord& mesh, const BoundsBlock& bounds, StaticWorld& world,
                               std::vector<LightInRange>& lights) const {
    const D3DXVECTOR3 half = (bounds.maximum - bounds.minimum) * 0.5f;
    for (const LightMapLight& light : lights_) {
        const D3DXVECTOR3 position(light.x, light.y, light.z);
        std::vector<ReachedFrustum> reached;
        const bool reaches = LightReachesBox(world, light.node, position, bounds.centre, half, reached);
        // A light passes with a direct reach or with at least one frustum. An empty frusta list
        // further on therefore means that no portal limits the light.
        if (!reaches && reached.empty()) continue;
        const D3DXVECTOR3 toCentre = position - bounds.centre;
        // Compares bounding spheres: a mesh of radius 30 whose centre is 100 away is at least 70
        // from the light, so a light of radius 60 is dropped.
        if (D3DXVec3Length(&toCentre) - bounds.radius > light.radius) continue;
        LightInRange in;
        in.light = &light;
        in.frusta = std::move(reached);
        // The box spans the light and the mesh's bounds, so any straight line from the light to a
        // point within those bounds stays inside it, and meshes outside cannot block that line.
        D3DXVECTOR3 low, high;
        D3DXVec3Minimize(&low, &position, &bounds.minimum);
        D3DXVec3Maximize(&high, &position, &bounds.maximum);
        std::vector<MeshRecord*> inBox;
        MeshesInBox(world, low, high, inBox);
        // Shadow mode 3 is the one that blocks light. Nothing here filters out the mesh being lit.
        for (const MeshRecord* other : inBox)
            if (other->worldShadowMode == 3) in.occluders.push_back(other);
        lights.push_back(std::move(in));
    }
    (void)mesh;
}

namespace {

// One face's lumels into block (W x H, row b at b x W); answers whether a lumel was shadowed.
template <typename Light>
bool ComputeLumels(std::uint8_t* face, int w, int h, int step, const std::vector<Light>& lights, float* accumulators,
                   std::uint32_t* block) {
    const std::size_t texels = std::size_t(w) * std::size_t(h);
    FaceGrid g;
    if (!SetupFaceGrid(face, g)) {
        // Collapses the face's coordinates to one point, so they match the plain black block.
        for (int k = 0; k < 3; ++k) {
            float* set1 = SetOne(face + std::size_t(k) * kLightMapStride);
            set1[0] = set1[1] = 0;
        }
        std::fill(block, block + texels, 0xFF000000u);
        return false;
    }
    // The buffer is shared by all faces a thread lights, so the previous face's sums must be
    // cleared.
    std::fill(accumulators, accumulators + 3 * texels, 0.0f);
    bool shadowed = false;
    for (const Light& in : lights) {
        const LightMapLight& light = *in.light;
        const D3DXVECTOR3 position(light.x, light.y, light.z);
        // A light that came through portals must have the triangle in at least one of its frusta.
        // This holds for lights without shadows too.
        if (!in.frusta.empty() && std::none_of(in.frusta.begin(), in.frusta.end(), [&](const ReachedFrustum& f) {
                return geometry::TriangleInPlanes(f.planes, g.p[0], g.p[1], g.p[2]);
            }))
            continue;
        float nearest = 0;
        for (int k = 0; k < 3; ++k) {
            const D3DXVECTOR3 to = g.p[k] - position;
            nearest = k == 0 ? D3DXVec3Length(&to) : std::min(nearest, D3DXVec3Length(&to));
        }
        if (nearest > light.radius) continue;
        const D3DXVECTOR3 fromLight = g.p[0] - position;
        // The product is minus the light's height above the face's plane, so lights behind the
        // face, in its plane or within the margin are skipped.
        if (!(D3DXVec3Dot(&g.normal, &fromLight) < -kFacingMargin)) continue;
        for (int a = 0; a < w; ++a)
            for (int b = 0; b < h; ++b) {
                // The outermost lumels form a border around the face's 0..1 range: with w = 4 the
                // factors are -0.5, 0, 0.5 and 1. Build's lower limit of 4 keeps the divisor w - 2
                // above zero.
                const D3DXVECTOR3 sample = g.c0 + g.eu * (float(a - 1) / float(w - 2)) +
                                           g.ev * (float(b - 1) / float(h - 2));
                if (light.castShadows) {
                    // The portal test uses its own points, which stay within the face's rectangle:
                    // 0, 0.25, 0.5 and 0.75 for w = 4, where the sample's border would step
                    // outside it.
                    const D3DXVECTOR3 portal = g.c0 + g.eu * (float(a) / float(w)) + g.ev * (float(b) / float(h));
                    if (!in.frusta.empty() &&
                        std::none_of(in.frusta.begin(), in.frusta.end(), [&](const ReachedFrustum& f) {
                            return geometry::PointInsideFrustumSides(f.planes, portal);
                        })) {
                        shadowed = true;
                        continue;
                    }
                    if (std::any_of(in.occluders.begin(), in.occluders.end(),
                                    [&](const MeshRecord* o) { return SegmentHitsMesh(*o, position, sample); })) {
                        shadowed = true;
                        continue;
                    }
                }
                D3DXVECTOR3 d = position - sample;
                const float distance = D3DXVec3Length(&d);
                // A zero distance has no direction and would divide by zero. A light of radius 0
                // also ends here, before the division by its radius.
                if (!(distance > 0) || distance > light.radius) continue;
                const float t = 1 - distance / light.radius;
                d /= distance;
                // The facing term runs from 1 at a grazing angle to 2 head on. At half the radius,
                // t = 0.5, so a light straight above gives 1.0, its full colour, and a grazing one
                // about 0.5.
                const float f = t * (1 + D3DXVec3Dot(&g.normal, &d));
                float* acc = accumulators + 3 * (std::size_t(b) * std::size_t(w) + std::size_t(a));
                acc[0] += StepColour(f * light.red, step);
                acc[1] += StepColour(f * light.green, step);
                acc[2] += StepColour(f * light.blue, step);
            }
    }
    // Sums above 255 saturate before packing as opaque ARGB: red 300, green 64, blue 0 becomes
    // 0xFFFF4000.
    for (std::size_t i = 0; i < texels; ++i) {
        std::uint32_t c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = std::uint32_t(int(std::min(accumulators[3 * i + std::size_t(k)], 255.0f))) % 256u;
        block[i] = 0xFF000000u | c[0] << 16 | c[1] << 8 | c[2];
    }
    return shadowed;
}

}  // namespace

// Fills the blocks and flags of every mesh in the batch and returns when all are done. An empty
// batch yields no tasks and counts as one worker.
void LightMapper::LightFaces(std::vector<PreparedEntry>& batch) {
    const int w = lumelSize_, h = lumelSize_;
    const std::size_t texels = std::size_t(w) * std::size_t(h);
    // Tasks of up to kFacesPerTask faces of one mesh, over every mesh of the batch.
    std::vector<std::pair<std::size_t, int>> tasks;
    // A mesh of 20 faces gives tasks starting at 0, 8 and 16, the last one covering four faces.
    for (std::size_t e = 0; e < batch.size(); ++e)
        for (int first = 0; first < int(batch[e].flags.size()); first += kFacesPerTask) tasks.emplace_back(e, first);
    std::atomic<std::size_t> nextTask{0};
    // Each face writes only its own vertices, block and flag: any split gives the same result.
    auto work = [&] {
        std::vector<float> accumulators(3 * texels);
        for (;;) {
            // The atomic step hands each task to exactly one thread; a thread stops once the
            // counter has passed the end.
            const std::size_t task = nextTask.fetch_add(1);
            if (task >= tasks.size()) return;
            PreparedEntry& p = batch[tasks[task].first];
            const int faces = int(p.flags.size());
            for (int t = tasks[task].second; t < std::min(faces, tasks[task].second + kFacesPerTask); ++t)
                p.flags[std::size_t(t)] = ComputeLumels(
                    p.mesh->vertexData.data() + std::size_t(3 * t) * kLightMapStride, w, h, colourStep_, p.lights,
                    accumulators.data(), p.blocks.data() + std::size_t(t) * texels);
        }
    };
    // There are no more threads than tasks, and the calling thread is one of them, so the pool
    // gets one fewer.
    const int threads = int(std::min<std::size_t>(std::size_t(ThreadCount()), tasks.size()));
    lastWorkers_ = std::max(threads, 1);
    if (threads <= 1) {
        work();
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(std::size_t(threads - 1));
    for (int i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
    // Build reads the blocks as soon as this returns, and the workers use this function's locals,
    // so all of them must have ended.
    for (std::thread& t : pool) t.join();
}

// Answers 0 when the mesh is placed and 1 when the page could not take it. In the second case the
// full page is saved and a fresh one opened, the texture slots stay as they were, and the caller
// may try again.
int LightMapper::ProcessMesh(MeshRecord* mesh, ObjectRecord* owner, LightMapAtlas& atlas,
                             const std::vector<std::uint32_t>& blocks, const std::vector<std::uint8_t>& flags) {
    if (!atlas.AddBlock(mesh, blocks.data(), flags.data(), int(flags.size()))) {
        atlas.SavePage();
        if (atlas.CreatePage(lumelSize_, lumelSize_, pageCounter_)) pages_.push_back(atlas.PageTexture());
        return 1;
    }
    model::GrowTextureSlots(mesh, 1);
    // A mesh built before keeps its own texture in slot 1; only its page is replaced.
    const bool rebuilt = IsPage(mesh->textures[0].texture);
    // On a first build the mesh's own texture moves from slot 0 to slot 1, where it multiplies the
    // result of stage 0.
    if (!rebuilt) {
        model::TextureSlot& light = mesh->textures[0];
        mesh->textures[1] = std::move(light);
        model::TextureSlot& own = mesh->textures[1];
        own.stage = 1;
        own.colourOperation = kOperationModulate;
        own.colourArgument1 = kArgumentTexture;
        own.colourArgument2 = kArgumentCurrent;
        own.coordinateMode = kCoordinatesSetZero;
    }
    model::TextureSlot page;
    // Both cases carry over what slot 0 held on entry, which a first build has just moved to slot
    // 1. It must be read before slot 0 is overwritten below.
    page.further1 = rebuilt ? mesh->textures[0].further1 : mesh->textures[1].further1;
    page.further2 = rebuilt ? mesh->textures[0].further2 : mesh->textures[1].further2;
    page.stage = 0;
    page.image = -1;
    page.texture = atlas.PageTexture().Get();
    page.name = atlas.PageName();
    page.colourOperation = kOperationAdd;
    page.colourArgument1 = kArgumentTexture;
    page.colourArgument2 = kArgumentDiffuse;
    page.addressU = page.addressV = kAddressClamp;
    page.magnification = page.minification = kFilterLinear;
    page.mipFilter = kFilterNone;
    page.coordinateMode = kCoordinatesSetOne;
    mesh->textures[0] = std::move(page);
    model::MarkVerticesChanged(*mesh);
    // An object's mesh goes back through its object's re-batch, which places it as the
    // object's own meshes are placed (a shared node taken here would be released whole when
    // the object is next re-batched); a world mesh is placed again at once.
    if (owner) vantor::objects::render::MarkObjectRebatch(owner);
    else vantor::objects::render::AddMeshToBuffers(mesh, false);
    return 0;
}

// Answers false for a mesh that cannot be lit, which Build then passes over. The order matters:
// unindexing makes each face three vertices of its own, and the layout is checked before anything
// relies on its stride.
bool LightMapper::PrepareEntry(const LightMapEntry& entry, StaticWorld* world, PreparedEntry& out) {
    MeshRecord* mesh = entry.mesh;
    if (!mesh || mesh->drawPrimitiveCount == 0) return false;
    // Prepare: one face is three vertices of position, normal and two texture sets.
    model::UnindexMesh(mesh);
    geometry::ConvertMeshFvf(mesh, kLightMapFvf);
    // A mesh the conversion refused keeps its own layout: writing set 1 would pass its stride.
    if (!InLightMapLayout(*mesh)) return false;
    model::GenerateMeshNormals(mesh);
    const int faces = mesh->vertexCount / 3;
    const std::size_t texels = std::size_t(lumelSize_) * std::size_t(lumelSize_);
    out.entry = &entry;
    out.mesh = mesh;
    try {
        out.blocks.assign(std::size_t(faces) * texels, 0);
        out.flags.assign(std::size_t(faces), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Into world space for the lighting; back afterwards.
    out.place = !mesh->placedInWorld && entry.object && entry.frame;
    // The matrix is copied, so FinishEntry inverts exactly what was applied here. It stays the
    // identity for a mesh already in world space.
    out.toWorld = model::IdentityMatrix();
    if (out.place) {
        // The object's matrix is refreshed first, ahead of the frame's world matrix computed for
        // that object.
        model::RefreshObjectMatrix(entry.object);
        model::ComputeFrameWorldMatrix(entry.object, entry.frame, mesh);
        out.toWorld = entry.frame->world;
        TransformPositions(*mesh, out.toWorld);
    }
    out.lights.clear();
    if (world) {
        // The mesh's box where it is lit: its own bounds for a world mesh, its placed
        // vertices' for an object's.
        BoundsBlock bounds = mesh->bounds;
        if (out.place && mesh->vertexCount > 0) {
            // Starts from the first vertex, not from zero, so the origin does not stretch the box.
            // The radius is half the diagonal: a 6 x 8 x 0 box gives 5.
            bounds.minimum = bounds.maximum = PositionOf(mesh->vertexData.data());
            for (int v = 1; v < mesh->vertexCount; ++v) {
                const D3DXVECTOR3 p = PositionOf(mesh->vertexData.data() + std::size_t(v) * std::size_t(mesh->stride));
                D3DXVec3Minimize(&bounds.minimum, &bounds.minimum, &p);
                D3DXVec3Maximize(&bounds.maximum, &bounds.maximum, &p);
            }
            bounds.centre = (bounds.minimum + bounds.maximum) * 0.5f;
            const D3DXVECTOR3 reach = bounds.maximum - bounds.centre;
            bounds.radius = D3DXVec3Length(&reach);
        }
        GatherLights(*mesh, bounds, *world, out.lights);
    }
    return true;
}

// Undoes PrepareEntry's move. It must run once per prepared mesh, as a second pass would apply the
// inverse again.
void LightMapper::FinishEntry(PreparedEntry& p) {
    if (p.place) {
        D3DXMATRIX back;
        if (D3DXMatrixInverse(&back, nullptr, &p.toWorld)) TransformPositions(*p.mesh, back);
    }
}

// Blocks until every listed mesh has been handled. Only the folder pointer is kept, so its string
// must live through the call, and page numbering starts again at 0.
void LightMapper::Build(int lumelSize, int colourStep, const char* folder, StaticWorld* world) {
    folder_ = folder;
    lumelSize_ = std::clamp(lumelSize, kLeastLumelSize, kMostLumelSize);
    colourStep_ = std::clamp(colourStep, 0, kMostColourStep);
    Progress(kStepBuild);
    pageCounter_ = 0;
    if (world) {
        const auto& nodes = world->Nodes();
        // Looked up anew in each build, since lights outlive a build and the world may differ. The
        // point is tested as a box of no size; the first node that holds it wins, and 0 means none
        // does.
        for (std::size_t i = 0; i < lights_.size(); ++i) {
            LightMapLight& light = lights_[i];
            Progress(kStepPlaceLightFirst + int(i));
            light.node = 0;
            const D3DXVECTOR3 p(light.x, light.y, light.z);
            for (std::size_t n = 0; n < nodes.size(); ++n)
                if (StaticWorld::NodeBoxOverlaps(p, p, nodes[n]->minimum, nodes[n]->maximum)) {
                    light.node = int(n) + 1;
                    break;
                }
        }
    }
    Progress(kStepOpenAtlas);
    {
        // The inner scope ends the atlas before the build reports that it is done; pages_ holds
        // its own reference to each page texture.
        LightMapAtlas atlas(folder_);
        if (atlas.CreatePage(lumelSize_, lumelSize_, pageCounter_)) pages_.push_back(atlas.PageTexture());
        // Meshes are lit a batch at a time, every face of the batch spread over the threads,
        // then placed in the atlas in list order; a mesh that fills the page is tried once
        // more, on the fresh page.
        std::vector<PreparedEntry> batch;
        std::vector<std::size_t> listed;
        std::size_t batchTexels = 0, h = 0;
        const std::size_t texels = std::size_t(lumelSize_) * std::size_t(lumelSize_);
        while (h < entries_.size()) {
            batch.clear();
            listed.clear();
            batchTexels = 0;
            for (; h < entries_.size(); ++h) {
                const MeshRecord* mesh = entries_[h].mesh;
                // Counts faces before unindexing, when a mesh may have fewer vertices than
                // indices: 4 vertices and 6 indices make 2 faces.
                const std::size_t faces = mesh ? std::size_t(std::max(mesh->vertexCount, mesh->indexCount)) / 3 : 0;
                // A mesh over the limit still gets through when the batch is empty, or the loop
                // would not advance. At lumel size 16 a face takes 256 lumels, so a batch holds up
                // to 16384 faces.
                if (!batch.empty() && batchTexels + faces * texels > kLightBatchTexels) break;
                batchTexels += faces * texels;
                PreparedEntry p;
                if (PrepareEntry(entries_[h], world, p)) batch.push_back(std::move(p));
                listed.push_back(h);
            }
            LightFaces(batch);
            std::size_t next = 0;
            // The listed indices include refused entries, while the batch holds just the prepared
            // ones in the same order. Comparing entry pointers keeps the two in step.
            for (std::size_t index : listed) {
                PreparedEntry* p = next < batch.size() && batch[next].entry == &entries_[index] ? &batch[next++]
                                                                                                : nullptr;
                for (int attempt = 0; attempt < 2; ++attempt) {
                    Progress(kStepEntryFirst + int(index));
                    if (!p) break;
                    // Observed as each try hands the lumels on.
                    if (Observer()) Observer()(p->mesh, lumelSize_, p->blocks, p->flags);
                    // On the first try only, since the vertices are back in the mesh's own space
                    // by the second. The mesh must be back before ProcessMesh marks it changed and
                    // queues it for drawing.
                    if (attempt == 0) FinishEntry(*p);
                    // An instance's meshes belong to its source, so the source is the object to
                    // re-batch.
                    ObjectRecord* owner = p->entry->object && p->entry->object->instanceSource
                                              ? p->entry->object->instanceSource
                                              : p->entry->object;
                    if (ProcessMesh(p->mesh, owner, atlas, p->blocks, p->flags) != 1) break;
                }
            }
        }
        Progress(kStepSaveLastPage);
        // ProcessMesh saves a page when it fills up, so the last, partly filled one is saved here.
        atlas.SavePage();
    }
    Progress(kStepDone);
    entries_.clear();
}

}  // namespace vantor::objects::lightmap

// Build calls the observer on its own thread without a lock, so set it between builds. An empty
// function turns observing off.
void vantor::testing::SetLumelObserver(LumelObserver observer) {
    vantor::objects::lightmap::Observer() = std::move(observer);
}
