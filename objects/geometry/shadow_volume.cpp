// Shadow-volume generation from a D3DX mesh, and extrusion of the engine's shadow meshes.
#include "objects/geometry/shadow_volume.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "objects/model/mesh_data.h"
#include "platform/d3dxmath/d3dx_math.h"
#include "platform/win32/com.h"

namespace vantor::objects::geometry {

using model::MeshRecord;
using vantor::platform::ComRef;

namespace {

constexpr HRESULT kInvalidArgument = HRESULT(0x80070057);
constexpr DWORD kIndex32Past = 0xFFFF;

const D3DVERTEXELEMENT9 kShadowLayout[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    D3DDECL_END(),
};

std::vector<int>& Origins() {
    static std::vector<int> table;
    return table;
}

struct ShadowVertex {
    D3DXVECTOR3 position, normal;
};
static_assert(sizeof(ShadowVertex) == kShadowVertexBytes);

struct Edge {
    int first = -1, second = -1;  // point representatives, in the storing face's direction
    int firstNew[2] = {-1, -1};
    int secondNew[2] = {-1, -1};
};

// The edge table of one generation: used entries first; a matched entry is replaced by the
// last used one. Open edges are found by their points through a map instead of a scan.
class EdgeTable {
public:
    explicit EdgeTable(std::size_t capacity) { entries_.reserve(capacity); }
    int Used() const { return int(entries_.size()); }
    Edge& operator[](int i) { return entries_[std::size_t(i)]; }
    // The first used entry running b -> a, or -1.
    int FindReverse(int a, int b) const {
        auto found = open_.find(Key(b, a));
        if (found == open_.end() || found->second.empty()) return -1;
        return *std::min_element(found->second.begin(), found->second.end());
    }
    void Add(int a, int b, int ka, int kb) {
        Edge e;
        e.first = a, e.second = b, e.firstNew[0] = ka, e.firstNew[1] = kb;
        open_[Key(a, b)].push_back(int(entries_.size()));
        entries_.push_back(e);
    }
    void Remove(int t) {
        const int last = Used() - 1;
        Forget(t);
        if (t != last) {
            Forget(last);
            entries_[std::size_t(t)] = entries_[std::size_t(last)];
            open_[Key(entries_[std::size_t(t)].first, entries_[std::size_t(t)].second)].push_back(t);
        }
        entries_.pop_back();
    }

private:
    static std::uint64_t Key(int a, int b) { return std::uint64_t(std::uint32_t(a)) << 32 | std::uint32_t(b); }
    void Forget(int i) {
        std::vector<int>& list = open_[Key(entries_[std::size_t(i)].first, entries_[std::size_t(i)].second)];
        list.erase(std::remove(list.begin(), list.end(), i), list.end());
    }
    std::vector<Edge> entries_;
    std::unordered_map<std::uint64_t, std::vector<int>> open_;
};

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// The same in single precision, for the poses' many directions; zero stays zero.
D3DXVECTOR3 NormalizedFast(const D3DXVECTOR3& v) {
    const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(squared > 0)) return D3DXVECTOR3(0, 0, 0);
    const float inverse = 1.0f / std::sqrt(squared);
    return D3DXVECTOR3(v.x * inverse, v.y * inverse, v.z * inverse);
}

// The source vertex each built volume vertex copies, found by its unposed position (-1 for
// none), so posing is linear in the bone influences.
std::vector<int> ShadowSources(const MeshRecord& mesh, const std::uint8_t* rest, std::size_t count,
                               std::size_t restStride) {
    const std::size_t stride = std::size_t(mesh.stride);
    using Key = std::array<std::uint32_t, 3>;
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::size_t(k[0]) * 73856093u ^ std::size_t(k[1]) * 19349663u ^ std::size_t(k[2]) * 83492791u;
        }
    };
    // Equal as floats compare: -0 is 0, and a NaN matches nothing.
    auto key = [](const std::uint8_t* at, Key& k) {
        float f[3];
        std::memcpy(f, at, 12);
        for (int i = 0; i < 3; ++i) {
            if (std::isnan(f[i])) return false;
            if (f[i] == 0.0f) f[i] = 0.0f;
            std::memcpy(&k[std::size_t(i)], &f[i], 4);
        }
        return true;
    };
    std::unordered_map<Key, int, KeyHash> first;
    const std::size_t sources = stride >= 12 ? mesh.vertexBackup.size() / stride : 0;
    first.reserve(sources);
    Key k;
    for (std::size_t v = 0; v < sources; ++v) {
        if (key(mesh.vertexBackup.data() + v * stride, k)) first.emplace(k, int(v));
    }
    std::vector<int> out(count, -1);
    for (std::size_t j = 0; j < count; ++j) {
        if (!key(rest + j * restStride, k)) continue;
        const auto found = first.find(k);
        if (found != first.end()) out[j] = found->second;
    }
    return out;
}

// A posed place, padded to four floats so a sweep loads it whole.
struct alignas(16) Place {
    float x, y, z, unused;
};

// Scratch kept between poses: a pose allocates nothing once it has grown.
struct SkinScratch {
    std::vector<D3DXMATRIX> bones;         // the skin's matrices, this pose
    std::vector<D3DXMATRIX> blended;       // each source's bones blended, when skinned here
    std::vector<int> lastBone;             // -1: no bone holds the source
    std::vector<Place> positions;          // each place's posed position
    std::vector<std::uint8_t> facing;      // each built face: 1 when it faces the light
    std::vector<std::uint32_t> unsettled;  // faces the plain test leaves to the odd rule
};

SkinScratch& Scratch() {
    static SkinScratch* scratch = new SkinScratch;  // never destroyed: volumes may pose at exit
    return *scratch;
}

// A place's near and far places: moved from the light along the line through it, by the back
// offset and by the range (one at the light stays). Written as two positions, near then far.
void ExtrudePlace(const Place& at, const D3DXVECTOR3& light, float distance, std::uint8_t* out) {
    const D3DXVECTOR3 t = NormalizedFast(light - D3DXVECTOR3(at.x, at.y, at.z));
    const float moved[6] = {at.x - t.x * kShadowBackOffset, at.y - t.y * kShadowBackOffset,
                            at.z - t.z * kShadowBackOffset, at.x - t.x * distance,
                            at.y - t.y * distance,          at.z - t.z * distance};
    std::memcpy(out, moved, sizeof moved);
}

// Every place's near and far places (above), four at a time where the processor has vectors:
// the same operations in the same order, so the same bits.
void ExtrudePlaces(const Place* posed, std::size_t count, const D3DXVECTOR3& light, float distance,
                   std::uint8_t* bytes) {
    std::size_t p = 0;
#if defined(__SSE2__)
    const __m128 lx = _mm_set1_ps(light.x), ly = _mm_set1_ps(light.y), lz = _mm_set1_ps(light.z);
    const __m128 back = _mm_set1_ps(kShadowBackOffset), range = _mm_set1_ps(distance);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    for (; p + 4 <= count; p += 4, bytes += 96) {
        float* out = reinterpret_cast<float*>(bytes);  // the vector stores may alias anything
        __m128 x = _mm_load_ps(&posed[p].x), y = _mm_load_ps(&posed[p + 1].x), z = _mm_load_ps(&posed[p + 2].x),
               w = _mm_load_ps(&posed[p + 3].x);
        _MM_TRANSPOSE4_PS(x, y, z, w);
        const __m128 vx = _mm_sub_ps(lx, x), vy = _mm_sub_ps(ly, y), vz = _mm_sub_ps(lz, z);
        const __m128 squared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy)), _mm_mul_ps(vz, vz));
        const __m128 inverse = _mm_div_ps(one, _mm_sqrt_ps(squared));
        // A zero (or unordered) length gives no direction: 0, not 0 x infinity.
        const __m128 some = _mm_cmpgt_ps(squared, zero);
        const __m128 tx = _mm_and_ps(some, _mm_mul_ps(vx, inverse)), ty = _mm_and_ps(some, _mm_mul_ps(vy, inverse)),
                     tz = _mm_and_ps(some, _mm_mul_ps(vz, inverse));
        __m128 nx = _mm_sub_ps(x, _mm_mul_ps(tx, back)), ny = _mm_sub_ps(y, _mm_mul_ps(ty, back)),
               nz = _mm_sub_ps(z, _mm_mul_ps(tz, back)), fx = _mm_sub_ps(x, _mm_mul_ps(tx, range));
        const __m128 fy = _mm_sub_ps(y, _mm_mul_ps(ty, range)), fz = _mm_sub_ps(z, _mm_mul_ps(tz, range));
        _MM_TRANSPOSE4_PS(nx, ny, nz, fx);  // each place's near position and its far x
        const __m128 low = _mm_unpacklo_ps(fy, fz), high = _mm_unpackhi_ps(fy, fz);
        _mm_storeu_ps(out, nx), _mm_storel_pi(reinterpret_cast<__m64*>(out + 4), low);
        _mm_storeu_ps(out + 6, ny), _mm_storeh_pi(reinterpret_cast<__m64*>(out + 10), low);
        _mm_storeu_ps(out + 12, nz), _mm_storel_pi(reinterpret_cast<__m64*>(out + 16), high);
        _mm_storeu_ps(out + 18, fx), _mm_storeh_pi(reinterpret_cast<__m64*>(out + 22), high);
    }
#endif
    for (; p < count; ++p, bytes += 24) ExtrudePlace(posed[p], light, distance, bytes);
}

// Whether a face of three posed places faces the light: the normal of its corners (from the
// first to the second, then the second to the third) towards the light from its first corner.
// 0 for no area, and for a face seen edge-on.
float Towards(const Place& a, const Place& b, const Place& d, const D3DXVECTOR3& light) {
    const float e1x = b.x - a.x, e1y = b.y - a.y, e1z = b.z - a.z;
    const float e2x = d.x - b.x, e2y = d.y - b.y, e2z = d.z - b.z;
    const float nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
    return nx * (light.x - a.x) + ny * (light.y - a.y) + nz * (light.z - a.z);
}

// Every plain face's lighting (1: faces the light), four at a time where the processor has
// vectors (the same operations in the same order); those with a 0 test go to `unsettled`.
void FacePlainFaces(const Place* posed, const std::array<std::uint32_t, 3>* corners, const std::uint32_t* faces,
                    std::size_t count, const D3DXVECTOR3& light, std::uint8_t* lit,
                    std::vector<std::uint32_t>& unsettled) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128 lx = _mm_set1_ps(light.x), ly = _mm_set1_ps(light.y), lz = _mm_set1_ps(light.z);
    const __m128 zero = _mm_setzero_ps();
    auto corner = [&](std::size_t k, __m128& x, __m128& y, __m128& z) {
        __m128 w = _mm_load_ps(&posed[corners[i + 3][k]].x);
        x = _mm_load_ps(&posed[corners[i][k]].x), y = _mm_load_ps(&posed[corners[i + 1][k]].x);
        z = _mm_load_ps(&posed[corners[i + 2][k]].x);
        _MM_TRANSPOSE4_PS(x, y, z, w);
    };
    for (; i + 4 <= count; i += 4) {
        __m128 ax, ay, az, bx, by, bz, dx, dy, dz;
        corner(0, ax, ay, az), corner(1, bx, by, bz), corner(2, dx, dy, dz);
        const __m128 e1x = _mm_sub_ps(bx, ax), e1y = _mm_sub_ps(by, ay), e1z = _mm_sub_ps(bz, az);
        const __m128 e2x = _mm_sub_ps(dx, bx), e2y = _mm_sub_ps(dy, by), e2z = _mm_sub_ps(dz, bz);
        const __m128 nx = _mm_sub_ps(_mm_mul_ps(e1y, e2z), _mm_mul_ps(e1z, e2y)),
                     ny = _mm_sub_ps(_mm_mul_ps(e1z, e2x), _mm_mul_ps(e1x, e2z)),
                     nz = _mm_sub_ps(_mm_mul_ps(e1x, e2y), _mm_mul_ps(e1y, e2x));
        const __m128 towards = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(nx, _mm_sub_ps(lx, ax)), _mm_mul_ps(ny, _mm_sub_ps(ly, ay))),
            _mm_mul_ps(nz, _mm_sub_ps(lz, az)));
        const int facing = _mm_movemask_ps(_mm_cmpgt_ps(towards, zero));
        const int flat = _mm_movemask_ps(_mm_cmpeq_ps(towards, zero));
        for (int k = 0; k < 4; ++k) {
            lit[faces[i + std::size_t(k)]] = std::uint8_t((facing >> k) & 1);
            if ((flat >> k) & 1) unsettled.push_back(faces[i + std::size_t(k)]);
        }
    }
#endif
    for (; i < count; ++i) {
        const float towards = Towards(posed[corners[i][0]], posed[corners[i][1]], posed[corners[i][2]], light);
        lit[faces[i]] = towards > 0;
        if (towards == 0) unsettled.push_back(faces[i]);
    }
}

// Every source vertex's bones blended into one matrix (a bone naming a vertex twice counts once).
void BlendSourceBones(const MeshRecord& mesh, std::size_t sourceCount, SkinScratch& s) {
    s.blended.assign(sourceCount, D3DXMATRIX());  // zero
    s.lastBone.assign(sourceCount, -1);
    for (std::size_t b = 0; b < mesh.bones.size(); ++b) {
        const model::BoneRecord& bone = mesh.bones[b];
        D3DXMATRIX m = bone.offset;
        if (b < mesh.boneMatrices.size() && mesh.boneMatrices[b]) m = bone.offset * *mesh.boneMatrices[b];
        const std::size_t influences = std::min(bone.vertices.size(), bone.weights.size());
        for (std::size_t k = 0; k < influences; ++k) {
            const int sv = bone.vertices[k];
            if (sv < 0 || std::size_t(sv) >= sourceCount || s.lastBone[std::size_t(sv)] == int(b)) continue;
            s.lastBone[std::size_t(sv)] = int(b);
            s.blended[std::size_t(sv)] = s.blended[std::size_t(sv)] + m * bone.weights[k];
        }
    }
}

// Where the pose puts a source vertex. The mesh's own vertices are the pose when its processor
// skin of the present bones is what they hold (the frame skins before it draws, and the volume
// follows what was drawn); otherwise each is moved from its rest place by its blended bones,
// and one no bone holds stays at rest.
class SourcePose {
public:
    SourcePose(const MeshRecord& mesh, std::size_t sourceCount, SkinScratch& s) : s_(s) {
        stride_ = std::size_t(mesh.stride);
        model::SkinMatrices(mesh, s.bones);
        held_ = model::HoldsSkinOf(mesh, s.bones) && mesh.vertexData.size() >= sourceCount * stride_;
        if (!held_) BlendSourceBones(mesh, sourceCount, s);
        from_ = held_ ? mesh.vertexData.data() : mesh.vertexBackup.data();
    }
    bool Blended() const { return !held_; }
    D3DXVECTOR3 operator()(std::size_t v) const {
        D3DXVECTOR3 p;
        std::memcpy(&p, from_ + v * stride_, sizeof p);
        if (held_ || s_.lastBone[v] < 0) return p;
        const D3DXMATRIX& m = s_.blended[v];
        return D3DXVECTOR3(p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41,
                           p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
                           p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43);
    }

private:
    SkinScratch& s_;
    const std::uint8_t* from_ = nullptr;
    std::size_t stride_ = 0;
    bool held_ = false;
};

// A face with a corner of no source, or of no area as posed: lit by the normal of its posed
// corners, or, without an area, by its built normal turned by its first corner's bones.
bool OddFaceFacing(const MeshRecord& mesh, std::size_t sourceCount, const int* sources, const std::uint8_t* rest,
                   const D3DXVECTOR3 corner[3], const D3DXVECTOR3& light, bool& blended, SkinScratch& s) {
    const D3DXVECTOR3 e1 = corner[1] - corner[0], e2 = corner[2] - corner[1];
    D3DXVECTOR3 normal;
    D3DXVec3Cross(&normal, &e1, &e2);
    if (normal == D3DXVECTOR3(0, 0, 0)) {
        std::memcpy(&normal, rest + 12, sizeof normal);
        if (sources[0] >= 0 && normal != D3DXVECTOR3(0, 0, 0)) {
            if (!blended) BlendSourceBones(mesh, sourceCount, s), blended = true;
            const D3DXVECTOR3 built = normal;
            if (s.lastBone[std::size_t(sources[0])] >= 0)
                D3DXVec3TransformNormal(&normal, &built, &s.blended[std::size_t(sources[0])]);
        }
    }
    const D3DXVECTOR3 toLight = light - corner[0];
    return D3DXVec3Dot(&normal, &toLight) > 0;
}

}  // namespace

// How a skinned volume is drawn from its sources: every source a built vertex copies (and
// every built vertex without one) gets two places, its near place (moved by the back offset)
// and its far place (moved by the range); a built triangle's corner is the place of its
// vertex's face's lighting. Built triangles come in three kinds: those of one face (caps, at
// the near place when the face is turned from the light, at the far one when lit), those joining
// two faces that collapse when both are lit alike (the outline's quads, drawn only when the
// two differ) and the rest, drawn whenever their corners differ.
struct ShadowPlan {
    struct Corner {
        std::uint32_t place, face;  // the corner's near place (its far one is next), its face
    };
    using Triangle = std::array<Corner, 3>;
    struct Side {
        std::uint32_t a, b, first, count;  // faces a and b, their triangles in `sidedCorners`
    };
    int builtVertices = 0, builtIndices = 0, builtStride = 0;
    DWORD builtFvf = 0;
    std::size_t sourceCount = 0;
    std::vector<std::uint8_t> rest;     // the built volume's unposed vertices
    std::vector<std::uint32_t> built;   // and its indices
    std::vector<int> sources;           // each built vertex's source, or -1
    std::vector<std::uint32_t> placed;  // each source with places: the source (or ~built vertex)
    std::vector<int> placeOf;           // each built vertex's place, or -1 when no triangle uses it
    // The faces whose corners all have a source and a place, with their corners' places; the
    // rest are lit by OddFaceFacing.
    std::vector<std::array<std::uint32_t, 3>> plainCorners;
    std::vector<std::uint32_t> plainFaces, oddFaces;
    std::vector<std::uint32_t> capCorners, capFaces;  // each cap's three near places, and its face
    // Each outline triangle's corners: the near place, plus 1 for a corner of face b. When the
    // two faces differ, that xor face a's lighting is the place drawn.
    std::vector<std::uint32_t> sidedCorners;
    std::vector<Side> sides;
    std::vector<Triangle> others;
    std::size_t faces = 0;
};

namespace {

std::shared_ptr<const ShadowPlan> MakeShadowPlan(const MeshRecord& mesh, const MeshRecord& shadow,
                                                 std::size_t sourceCount) {
    auto plan = std::make_shared<ShadowPlan>();
    const std::size_t stride = std::size_t(shadow.stride);
    plan->builtVertices = shadow.vertexCount;
    plan->builtIndices = shadow.indexCount;
    plan->builtStride = shadow.stride;
    plan->builtFvf = shadow.fvf;
    plan->sourceCount = sourceCount;
    plan->rest = shadow.vertexBackup.size() == shadow.vertexData.size() ? shadow.vertexBackup : shadow.vertexData;
    plan->built.assign(shadow.indexData.begin(), shadow.indexData.begin() + shadow.indexCount);
    plan->sources = ShadowSources(mesh, plan->rest.data(), std::size_t(shadow.vertexCount), stride);
    plan->faces = std::size_t(shadow.vertexCount) / 3;
    std::vector<int> sourcePlace(sourceCount, -1), ownPlace(std::size_t(shadow.vertexCount), -1);
    plan->placeOf.assign(std::size_t(shadow.vertexCount), -1);
    auto corner = [&](std::uint32_t v) {
        const int from = plan->sources[v];
        int& at = from >= 0 ? sourcePlace[std::size_t(from)] : ownPlace[v];
        if (at < 0) {
            at = int(plan->placed.size());
            plan->placed.push_back(from >= 0 ? std::uint32_t(from) : ~v);
        }
        return ShadowPlan::Corner{std::uint32_t(at) * 2, v / 3};
    };
    for (std::size_t t = 0; t + 2 < plan->built.size(); t += 3) {
        const std::uint32_t* v = plan->built.data() + t;
        if (v[0] >= std::uint32_t(shadow.vertexCount) || v[1] >= std::uint32_t(shadow.vertexCount) ||
            v[2] >= std::uint32_t(shadow.vertexCount) || v[0] / 3 >= plan->faces || v[1] / 3 >= plan->faces ||
            v[2] / 3 >= plan->faces)
            continue;
        const ShadowPlan::Triangle c = {corner(v[0]), corner(v[1]), corner(v[2])};
        for (int k = 0; k < 3; ++k) plan->placeOf[v[k]] = int(c[std::size_t(k)].place / 2);
        bool samePlace = false, samePlaceAndFace = false;
        for (int k = 0; k < 3; ++k) {
            const ShadowPlan::Corner &p = c[std::size_t(k)], &q = c[std::size_t((k + 1) % 3)];
            samePlace |= p.place == q.place;
            samePlaceAndFace |= p.place == q.place && p.face == q.face;
        }
        // Two corners at one place of one face never part: no area in any pose.
        if (samePlaceAndFace) continue;
        const std::uint32_t f0 = c[0].face, f1 = c[1].face, f2 = c[2].face;
        if (f0 == f1 && f1 == f2) {
            plan->capCorners.insert(plan->capCorners.end(), {c[0].place, c[1].place, c[2].place});
            plan->capFaces.push_back(f0);
        } else if (samePlace && (f0 == f1 || f1 == f2 || f0 == f2)) {
            const std::uint32_t a = std::min({f0, f1, f2}), b = std::max({f0, f1, f2});
            if (plan->sides.empty() || plan->sides.back().a != a || plan->sides.back().b != b)
                plan->sides.push_back({a, b, std::uint32_t(plan->sidedCorners.size() / 3), 0});
            for (const ShadowPlan::Corner& k : c) plan->sidedCorners.push_back(k.place + (k.face == a ? 0 : 1));
            ++plan->sides.back().count;
        } else {
            plan->others.push_back(c);
        }
    }
    for (std::uint32_t f = 0; f < plan->faces; ++f) {
        const int* corners = plan->sources.data() + f * 3;
        const int* places = plan->placeOf.data() + f * 3;
        if (corners[0] >= 0 && corners[1] >= 0 && corners[2] >= 0 && places[0] >= 0 && places[1] >= 0 &&
            places[2] >= 0) {
            plan->plainFaces.push_back(f);
            plan->plainCorners.push_back(
                {std::uint32_t(places[0]), std::uint32_t(places[1]), std::uint32_t(places[2])});
        } else {
            plan->oddFaces.push_back(f);
        }
    }
    return plan;
}

// The skinned volume's compact form from its built one (and back, when it is posed unskinned).
void HoldCompact(MeshRecord& shadow, const ShadowPlan& plan) {
    shadow.fvf = D3DFVF_XYZ;
    shadow.stride = kShadowCompactVertexBytes;
    const std::size_t stride = std::size_t(shadow.stride);
    shadow.vertexCount = int(plan.placed.size() * 2);
    shadow.vertexData.assign(std::size_t(shadow.vertexCount) * stride, 0);
    shadow.vertexBackup = {};
    shadow.indexCount = int((plan.capFaces.size() + plan.others.size()) * 3 + plan.sidedCorners.size());
    shadow.indexData.assign(std::size_t(shadow.indexCount), 0);
    shadow.drawVertexCount = shadow.vertexCount;
    shadow.drawPrimitiveCount = 0;
}

void HoldBuilt(MeshRecord& shadow) {
    const std::shared_ptr<const ShadowPlan> plan = std::move(shadow.shadowPlan);
    shadow.shadowPlan = {};
    shadow.fvf = plan->builtFvf;
    shadow.stride = plan->builtStride;
    shadow.vertexCount = plan->builtVertices;
    shadow.vertexData = plan->rest;
    shadow.vertexBackup = plan->rest;
    shadow.indexCount = plan->builtIndices;
    shadow.indexData = plan->built;
    shadow.drawVertexCount = shadow.vertexCount;
    shadow.drawPrimitiveCount = shadow.indexCount / 3;
}

// Poses a skinned volume: every source's two places from the pose, each face lit or not as a
// whole by the normal its posed corners give, then the caps at the places their faces' lighting
// picks and the outline's quads only where a lit face meets an unlit one. The volume is drawn
// unlit: only positions are written.
void ExtrudeSkinnedFaces(MeshRecord& mesh, MeshRecord& shadow, const D3DXVECTOR3& light, float distance) {
    model::BackupMeshVertices(&mesh);
    const std::size_t sourceCount = mesh.stride >= 12 ? mesh.vertexBackup.size() / std::size_t(mesh.stride) : 0;
    if (shadow.shadowPlan && shadow.shadowPlan->sourceCount != sourceCount) HoldBuilt(shadow);
    if (!shadow.shadowPlan) {
        shadow.shadowPlan = MakeShadowPlan(mesh, shadow, sourceCount);
        HoldCompact(shadow, *shadow.shadowPlan);
    }
    const ShadowPlan& plan = *shadow.shadowPlan;
    SkinScratch& s = Scratch();
    const SourcePose pose(mesh, sourceCount, s);
    bool blended = pose.Blended();
    const std::size_t stride = std::size_t(plan.builtStride);
    const std::uint8_t* rest = plan.rest.data();
    auto restPlace = [&](std::size_t v) {
        D3DXVECTOR3 p;
        std::memcpy(&p, rest + v * stride, sizeof p);
        return p;
    };
    // Every place once: the source's pose (or the built vertex's rest place), then its near and
    // far places along the line from the light.
    const std::size_t places = plan.placed.size();
    s.positions.resize(places);
    Place* posed = s.positions.data();
    for (std::size_t p = 0; p < places; ++p) {
        const std::uint32_t from = plan.placed[p];
        const D3DXVECTOR3 at = from < sourceCount ? pose(from) : restPlace(~from);
        posed[p] = {at.x, at.y, at.z, 0};
    }
    ExtrudePlaces(posed, places, light, distance, shadow.vertexData.data());
    // Every face lit or not as a whole; one of no area (or of a corner without a source) by
    // the odd rule.
    s.facing.resize(plan.faces);
    std::uint8_t* lit = s.facing.data();
    s.unsettled.clear();
    FacePlainFaces(posed, plan.plainCorners.data(), plan.plainFaces.data(), plan.plainFaces.size(), light, lit,
                   s.unsettled);
    for (const std::uint32_t f : plan.oddFaces) s.unsettled.push_back(f);
    const std::vector<int>& sources = plan.sources;
    for (const std::uint32_t f : s.unsettled) {
        const int* corners = sources.data() + std::size_t(f) * 3;
        const int* at = plan.placeOf.data() + std::size_t(f) * 3;
        D3DXVECTOR3 corner[3];
        for (std::size_t k = 0; k < 3; ++k) {
            corner[k] = at[k] >= 0        ? D3DXVECTOR3(posed[at[k]].x, posed[at[k]].y, posed[at[k]].z)
                        : corners[k] >= 0 ? pose(std::size_t(corners[k]))
                                          : restPlace(std::size_t(f) * 3 + k);
        }
        lit[f] = OddFaceFacing(mesh, sourceCount, corners, rest + std::size_t(f) * 3 * stride, corner, light, blended,
                               s);
    }
    const std::uint8_t* facing = s.facing.data();
    std::uint32_t* index = shadow.indexData.data();
    const std::uint32_t* cap = plan.capCorners.data();
    for (const std::uint32_t face : plan.capFaces) {
        const std::uint32_t lit = facing[face];
        index[0] = cap[0] + lit, index[1] = cap[1] + lit, index[2] = cap[2] + lit;
        index += 3, cap += 3;
    }
    const std::uint32_t* sided = plan.sidedCorners.data();
    for (const ShadowPlan::Side& side : plan.sides) {
        const std::uint32_t lit = facing[side.a];
        if (lit == facing[side.b]) continue;
        const std::uint32_t* corner = sided + std::size_t(side.first) * 3;
        for (std::uint32_t i = 0; i < side.count * 3; ++i) index[i] = corner[i] ^ lit;
        index += side.count * 3;
    }
    for (const ShadowPlan::Triangle& t : plan.others) {
        for (int k = 0; k < 3; ++k) index[k] = t[std::size_t(k)].place + facing[t[std::size_t(k)].face];
        if (index[0] != index[1] && index[1] != index[2] && index[2] != index[0]) index += 3;
    }
    shadow.drawVertexCount = shadow.vertexCount;
    shadow.drawPrimitiveCount = int(index - shadow.indexData.data()) / 3;
}

}  // namespace

const std::vector<int>& ShadowVertexOriginTable() { return Origins(); }
void FreeShadowVertexOriginTable() { std::vector<int>().swap(Origins()); }

HRESULT GenerateShadowVolumeMesh(ID3DXMesh* source, ID3DXMesh** result) {
    if (!result) return kInvalidArgument;
    *result = nullptr;
    if (!source) return kInvalidArgument;
    ComRef<ID3DXMesh> clone;
    if (HRESULT hr = source->CloneMesh(D3DXMESH_32BIT, kShadowLayout, nullptr, clone.Put()); FAILED(hr)) return hr;
    const DWORD faces = clone->GetNumFaces(), vertices = clone->GetNumVertices();
    try {
        std::vector<DWORD> adjacency(std::size_t(faces) * 3), reps(vertices);
        if (HRESULT hr = clone->GenerateAdjacency(kShadowAdjacencyEpsilon, adjacency.data()); FAILED(hr)) return hr;
        if (HRESULT hr = clone->ConvertAdjacencyToPointReps(adjacency.data(), reps.data()); FAILED(hr)) return hr;
        ShadowVertex* in = nullptr;
        std::uint32_t* corners = nullptr;
        if (FAILED(clone->LockVertexBuffer(0, reinterpret_cast<void**>(&in))) || !in ||
            FAILED(clone->LockIndexBuffer(0, reinterpret_cast<void**>(&corners))) || !corners)
            return E_FAIL;
        std::vector<ShadowVertex> out(std::size_t(faces) * 3);
        std::vector<std::uint32_t> indices;
        indices.reserve(std::size_t(faces) * 9);
        std::vector<int>& origins = Origins();
        origins.assign(std::size_t(faces) * 3, 0);
        EdgeTable edges(std::size_t(faces) * 3);
        // Face pass: own vertices with the face normal; edges met from the other side get a quad.
        for (DWORD f = 0; f < faces; ++f) {
            int c[3], r[3], k[3];
            for (int j = 0; j < 3; ++j) {
                c[j] = int(corners[f * 3 + DWORD(j)]);
                if (c[j] < 0 || DWORD(c[j]) >= vertices) return kInvalidArgument;
                r[j] = int(reps[std::size_t(c[j])]);
                k[j] = int(f * 3) + j;
                out[std::size_t(k[j])] = in[c[j]];
                origins[std::size_t(k[j])] = c[j];
                indices.push_back(std::uint32_t(k[j]));
            }
            const D3DXVECTOR3 e1 = in[c[1]].position - in[c[0]].position, e2 = in[c[2]].position - in[c[1]].position;
            D3DXVECTOR3 n;
            D3DXVec3Cross(&n, &e1, &e2);
            n = Normalized(n);
            for (int j = 0; j < 3; ++j) out[std::size_t(k[j])].normal = n;
            for (int j = 0; j < 3; ++j) {
                const int a = r[j], b = r[(j + 1) % 3], ka = k[j], kb = k[(j + 1) % 3];
                const int t = edges.FindReverse(a, b);
                if (t < 0) {
                    edges.Add(a, b, ka, kb);
                    continue;
                }
                Edge& e = edges[t];
                e.secondNew[0] = ka, e.secondNew[1] = kb;
                indices.insert(indices.end(), {std::uint32_t(e.firstNew[1]), std::uint32_t(e.firstNew[0]),
                                               std::uint32_t(e.secondNew[0]), std::uint32_t(e.secondNew[1]),
                                               std::uint32_t(e.secondNew[0]), std::uint32_t(e.firstNew[0])});
                edges.Remove(t);
            }
        }
        clone->UnlockVertexBuffer();
        clone->UnlockIndexBuffer();
        // Hole patching: room for three more vertices an open edge, origins for every one.
        const int open = edges.Used();
        const std::size_t total = (std::size_t(faces) + std::size_t(open)) * 3;
        out.resize(total, ShadowVertex{});
        origins.resize(total, 0);
        int next = int(faces) * 3;
        auto copy = [&](int to, int from) {
            if (to < 0 || std::size_t(to) >= total || from < 0 || std::size_t(from) >= total) return false;
            out[std::size_t(to)] = out[std::size_t(from)];
            origins[std::size_t(to)] = origins[std::size_t(from)];
            return true;
        };
        auto complete = [](const int* pair) { return pair[0] != -1 && pair[1] != -1; };
        for (int i = 0; i < open; ++i) {
            Edge& e = edges[i];
            if (e.first == -1 || e.second == -1) continue;
            if (complete(e.secondNew)) {
                indices.insert(indices.end(), {std::uint32_t(e.firstNew[1]), std::uint32_t(e.firstNew[0]),
                                               std::uint32_t(e.secondNew[0]), std::uint32_t(e.secondNew[1]),
                                               std::uint32_t(e.secondNew[0]), std::uint32_t(e.firstNew[0])});
                continue;
            }
            for (int i2 = i + 1; i2 < open; ++i2) {
                Edge& o = edges[i2];
                if (o.first == -1 || o.second == -1 || complete(o.secondNew)) continue;
                const int shared = (o.first == e.second) + (o.second == e.first);
                if (shared == 0) continue;
                if (shared == 2) {
                    o.secondNew[0] = e.firstNew[0], o.secondNew[1] = e.firstNew[1];
                    break;
                }
                const bool forward = o.first == e.second;
                const Edge before = forward ? e : o, after = forward ? o : e;
                if (std::size_t(next) + 3 > total || !copy(next, after.firstNew[1]) ||
                    !copy(next + 1, before.firstNew[1]) || !copy(next + 2, before.firstNew[0]))
                    break;
                const D3DXVECTOR3 u1 = Normalized(out[std::size_t(next + 1)].position -
                                                  out[std::size_t(next)].position);
                const D3DXVECTOR3 u2 = Normalized(out[std::size_t(next + 2)].position -
                                                  out[std::size_t(next + 1)].position);
                D3DXVECTOR3 n;
                D3DXVec3Cross(&n, &u1, &u2);
                for (int j = 0; j < 3; ++j) out[std::size_t(next + j)].normal = n;
                const std::uint32_t a = std::uint32_t(next), b = a + 1, c = a + 2;
                indices.insert(indices.end(),
                               {a, b, c, std::uint32_t(before.firstNew[1]), std::uint32_t(before.firstNew[0]), b, c, b,
                                std::uint32_t(before.firstNew[0]), std::uint32_t(after.firstNew[1]),
                                std::uint32_t(after.firstNew[0]), a, b, a, std::uint32_t(after.firstNew[0])});
                if (forward) o.first = e.first;
                else o.second = e.second;
                o.firstNew[0] = int(c), o.firstNew[1] = int(a);
                next += 3;
                break;
            }
        }
        const DWORD options = D3DXMESH_MANAGED | (total > kIndex32Past ? D3DXMESH_32BIT : 0);
        ComRef<ID3DXMesh> made;
        if (HRESULT hr = D3DXCreateMesh(DWORD(indices.size() / 3), DWORD(total), options, kShadowLayout, nullptr,
                                        made.Put());
            FAILED(hr))
            return hr;
        void* bytes = nullptr;
        if (FAILED(made->LockVertexBuffer(0, &bytes)) || !bytes) return E_FAIL;
        std::memcpy(bytes, out.data(), total * sizeof(ShadowVertex));
        made->UnlockVertexBuffer();
        if (FAILED(made->LockIndexBuffer(0, &bytes)) || !bytes) return E_FAIL;
        for (std::size_t i = 0; i < indices.size(); ++i) {
            if (options & D3DXMESH_32BIT) static_cast<std::uint32_t*>(bytes)[i] = indices[i];
            else static_cast<std::uint16_t*>(bytes)[i] = std::uint16_t(indices[i]);
        }
        made->UnlockIndexBuffer();
        *result = made.Detach();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

bool ExtrudeShadowVolumeMesh(const D3DXVECTOR3& light, MeshRecord* mesh, float range, MeshRecord* shadowMesh,
                             const D3DXMATRIX* lightMatrix) {
    if (!mesh || !shadowMesh || shadowMesh->vertexCount <= 0) return true;
    if (shadowMesh->stride < (shadowMesh->shadowPlan ? kShadowCompactVertexBytes : kShadowVertexBytes)) return true;
    if (shadowMesh->vertexData.size() < std::size_t(shadowMesh->vertexCount) * std::size_t(shadowMesh->stride))
        return true;
    const bool skinned = mesh->boneCount > 0 && !mesh->bones.empty() &&
                         (shadowMesh->shadowPlan || shadowMesh->vertexBackup.empty() ||
                          shadowMesh->vertexBackup.size() == shadowMesh->vertexData.size());
    // A volume whose vertices or triangles outgrow its place, or whose layout changes, waits for
    // its re-batch.
    const int vertexRoom = shadowMesh->vertexCount, indexRoom = shadowMesh->indexCount, layout = shadowMesh->stride;
    if (!skinned && shadowMesh->shadowPlan) HoldBuilt(*shadowMesh);
    const std::size_t stride = std::size_t(shadowMesh->stride);
    // Every pose starts from the unposed volume: skinned from it, or restored to it.
    if (!shadowMesh->shadowPlan) model::BackupMeshVertices(shadowMesh);
    const float distance = range == -1.0f ? kShadowDefaultRange : range;
    D3DXVECTOR3 l = light;
    if (lightMatrix) {
        D3DXMATRIX inverse;
        if (D3DXMatrixInverse(&inverse, nullptr, lightMatrix)) D3DXVec3TransformCoord(&l, &light, &inverse);
    }
    // Each vertex moves along the line from the light through it, as the shader-built volume
    // does, so a near point light throws the outline its rays through the silhouette make.
    if (skinned) {
        ExtrudeSkinnedFaces(*mesh, *shadowMesh, l, distance);
    } else {
        model::RestoreMeshVertices(shadowMesh);
        for (int v = 0; v < shadowMesh->vertexCount; ++v) {
            auto* s = reinterpret_cast<ShadowVertex*>(shadowMesh->vertexData.data() + std::size_t(v) * stride);
            const D3DXVECTOR3 toLight = l - s->position;
            const bool facing = D3DXVec3Dot(&s->normal, &toLight) > 0;
            s->position -= Normalized(toLight) * (facing ? distance : kShadowBackOffset);
        }
    }
    model::MarkVerticesChanged(*shadowMesh);
    shadowMesh->needsRebatch = shadowMesh->vertexCount > vertexRoom || shadowMesh->indexCount > indexRoom ||
                                       shadowMesh->stride != layout
                                   ? 1
                                   : 0;
    return true;
}

D3DXMATRIX ShadowVolumePlacement(const model::FrameRecord& frame, const D3DXMATRIX& world) {
    // A skinned mesh's bones already place its volume in object space.
    if (frame.mesh && frame.mesh->boneCount > 0) return world;
    return frame.combined * world;
}

bool UpdateFrameShadowVolume(model::FrameRecord* frame, const D3DXMATRIX& world, const D3DXVECTOR3& light,
                             float range) {
    if (!frame || !frame->mesh || !frame->shadowMesh || frame->shadowMesh->bounds.unscaledCullRadius != -1.0f)
        return false;
    const D3DXMATRIX placed = ShadowVolumePlacement(*frame, world);
    const float distance = range == -1.0f ? frame->shadowMesh->bounds.radius : range;
    return ExtrudeShadowVolumeMesh(light, frame->mesh, distance, frame->shadowMesh, &placed);
}

}  // namespace vantor::objects::geometry
