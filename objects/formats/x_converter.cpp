// The X converter: two walks over the file (geometry, then animation), each data object read
// through the bounded reader from the data the X-file interface lays out.
#include "objects/formats/x_converter.h"

#include <strings.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "objects/formats/formats_limits.h"
#include "objects/formats/refusals.h"
#include "objects/formats/vxo_format.h"
#include "objects/model/frames.h"
#include "objects/model/mesh_data.h"
#include "platform/base/byte_reader.h"
#include "platform/d3dxof/dxfile.h"
#include "platform/d3dxof/xfile_data.h"
#include "platform/win32/com.h"
#include "runtime/display/display_library.h"

namespace vantor::objects::formats {

using model::AnimationRecord;
using model::AnimationSet;
using model::FrameRecord;
using model::MeshRecord;
using model::ObjectRecord;
using vantor::platform::ByteReader;
using vantor::platform::ComRef;
using vantor::platform::xfile::DataOf;
using vantor::platform::xfile::ReadFaces;

namespace {

// Given to objects whose name is missing, empty or unreadable, so a frame or track made by the
// walk starts with a non-empty name.
constexpr char kNoName[] = "$NoName$";

// Each matrix key's change per frame towards the next.
void MatrixChanges(AnimationRecord& track) {
    // The last key has no successor, so its change is left as it was; a track with no key or one
    // key is not touched at all.
    for (std::size_t k = 0; k + 1 < track.matrixKeys.size(); ++k) {
        model::MatrixKey& a = track.matrixKeys[k];
        const model::MatrixKey& b = track.matrixKeys[k + 1];
        // The times are unsigned, so each is turned into a float before the subtraction; a later
        // key with a smaller time then gives a negative span and not a wrapped one.
        float dt = float(b.time) - float(a.time);
        // Two keys at the same time would divide by zero. For keys at 10 and 14 whose element goes
        // from 2 to 4, the change is 2 / 4 = 0.5 per frame.
        if (dt == 0) dt = 1;
        for (int i = 0; i < 16; ++i)
            a.change.m[i / 4][i % 4] = (b.value.m[i / 4][i % 4] - a.value.m[i / 4][i % 4]) / dt;
    }
}
// Carries one texture coordinate set; ReadMesh swaps the count bits when the file brings more and
// adds the diffuse bit for vertex colours.
constexpr DWORD kFvfBase = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// A material as read, kept until ReadMesh knows how many slots the mesh needs. The four face
// values become both the diffuse and the ambient colour.
struct MaterialEntry {
    float face[4] = {};
    float power = 0;
    float specular[3] = {};
    float emissive[3] = {};
    std::string texture;
};

// The vertex and weight lists run in parallel and have the same length. The vertex numbers are
// stored as the file gives them and are checked against the mesh when its bones are built.
struct SkinEntry {
    std::string name;
    std::vector<uint32_t> vertices;
    std::vector<float> weights;
    D3DXMATRIX offset;
};

// One vertex before the final layout is known. uv[0] comes from the texture coordinate object,
// uv[1] and uv[2] from the FVF data; whatever the file leaves out stays zero.
struct VertexScratch {
    float position[3] = {};
    float normal[3] = {};
    float uv[3][2] = {};
};

// The running conversion: the object being built and the totals counted against its limits. Both
// totals run over the whole file, not per mesh or per top-level object.
struct Conversion {
    std::unique_ptr<ObjectRecord> object;
    long steps = 0;
    long vertices = 0;
    // What the file may make: references copy what they refer to, so a few bytes could
    // otherwise make exponentially many objects.
    long stepLimit = vantor::platform::xfile::kMaxXWalkSteps;
    // The defaults stand until Convert replaces both limits with ones worked out from the file's
    // size.
    long vertexLimit = vantor::platform::xfile::kMaxXTotalVertices;
};

// One static record shared by Convert, Walk and ReadMesh, so two conversions must not overlap: the
// second would reset the first's object and counts.
Conversion& State() {
    static Conversion conversion;
    return conversion;
}

// Asks for the length first, then for the text. The length includes the closing zero, so "Bone"
// reports 5 and is cut back to 4 characters; a length of 1 is an empty name. Longer names are cut
// to 255 characters.
std::string NameOf(IDirectXFileObject* object) {
    DWORD size = 0;
    if (FAILED(object->GetName(nullptr, &size)) || size <= 1) return kNoName;
    std::string name(size, '\0');
    if (FAILED(object->GetName(name.data(), &size))) return kNoName;
    name.resize(size - 1);
    if (name.size() > 255) name.resize(255);
    return name;
}

// A string member lies in the data as a pointer to its text, so the pointer is read from the block
// and followed. A null pointer or a failed read gives an empty string, and at most 4096 characters
// are taken.
std::string ReadStringMember(ByteReader& in) {
    const char* text = nullptr;
    if (!in.Read(&text, sizeof text) || !text) return {};
    return std::string(text, strnlen(text, 4096));
}

// Builds into the object it is given. New frames, sets and tracks are linked into that object as
// soon as they are made, so a walk that stops halfway leaves them with the object and not loose.
class XWalk {
public:
    explicit XWalk(ObjectRecord& object) : object_(object) {}

    // Pass 0 reads frames and meshes, pass 1 reads animation. The frame, set and track are the
    // nearest enclosing ones and change only for the children of the object at hand. A false
    // result stops the whole conversion, while an object that is merely of no interest returns
    // true.
    bool Walk(IDirectXFileData* data, FrameRecord* frame, AnimationSet* set, AnimationRecord* track, int pass,
              int depth) {
        Conversion& s = State();
        // The file is walked once: an object outside the animation sets counts for the frame
        // reading and the animation reading that both pass it.
        s.steps += pass == 0 ? 2 : 1;
        // Checked on entry, before anything is made for the object, so the limit also bounds the
        // memory spent on copies made through references.
        if (s.steps > s.stepLimit) {
            Refuse("its references would make more than " + std::to_string(s.stepLimit) +
                   " objects, past what a file of its size may hold");
            return false;
        }
        // Each nested object and each followed reference adds one level, so this bounds the
        // recursion even where a reference leads back to an object that encloses it.
        if (depth > vantor::platform::xfile::kMaxXNesting) {
            Refuse("its objects are nested more than " + std::to_string(vantor::platform::xfile::kMaxXNesting) +
                   " deep");
            return false;
        }
        const GUID* type = nullptr;
        if (FAILED(data->GetType(&type)) || !type) return false;
        const std::string name = NameOf(data);
        bool walkChildren = true;
        if (pass == 0) {
            if (*type == TID_D3DRMFrame) {
                // Only this call's own pointer moves to the new frame: the children below land in
                // it, while the caller goes on with the parent for the next sibling.
                frame = NewFrame(name, frame);
            } else if (*type == TID_D3DRMFrameTransformMatrix) {
                ByteReader in = DataOf(data);
                D3DXMATRIX m;
                // Sixteen values, row by row: value 6 goes to row 1, column 2. They are read into
                // a local first, so a short matrix does not leave the frame half set.
                for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = in.F32();
                if (!in.Ok()) return false;
                frame->base = m;
            } else if (*type == TID_D3DRMMesh) {
                // A frame holds one mesh. A second mesh in the same frame gets a child frame of
                // its own, named after the mesh, so the first is not overwritten.
                FrameRecord* target = frame->mesh ? NewFrame(name, frame) : frame;
                if (!ReadMesh(data, target)) return false;
                // ReadMesh goes through the mesh's children itself, so the loop below must not
                // visit them again.
                walkChildren = false;
            } else if (*type == TID_D3DRMAnimationSet) {
                // The frame reading stops at a set; the animation reading takes it from here.
                --s.steps;
                // Enters the same object again in pass 1 at the same depth. With the step just
                // given back, the set costs 2 - 1 + 1 = 2 steps and each object inside it costs
                // one.
                return Walk(data, frame, set, track, 1, depth);
            } else if (*type == TID_D3DRMAnimation || *type == TID_D3DRMAnimationKey) {
                // Animation that stands outside a set is passed over here, together with what it
                // contains.
                walkChildren = false;
            }
        } else {
            if (*type == TID_D3DRMAnimationSet) {
                auto* created = new AnimationSet;
                created->name = name;
                // Sets are put at the head of the list, so they end up in reverse file order;
                // JoinAnimationSets turns them round again.
                created->next = object_.animation;
                object_.animation = created;
                set = created;
            } else if (*type == TID_D3DRMAnimation) {
                if (!set) return true;
                auto* created = new AnimationRecord;
                created->name = name;
                // Tracks also go in at the head, so the last animation of a set comes first.
                created->next = set->firstTrack;
                set->firstTrack = created;
                track = created;
            } else if (*type == TID_D3DRMAnimationKey) {
                // A key block directly under a set has no track to fill and is skipped without
                // failing the file.
                if (track && !ReadAnimationKey(data, set, track)) return false;
                walkChildren = false;
            } else if (*type == TID_D3DRMAnimationOptions) {
                if (track) {
                    ByteReader in = DataOf(data);
                    // The first value is not used, but it must be read to reach the second one.
                    in.U32();
                    const uint32_t quality = in.U32();
                    if (!in.Ok()) return false;
                    // Only the value 1 selects interpolation 1; any other value gives 0.
                    track->interpolation = quality == 1 ? 1 : 0;
                }
            } else if (*type == TID_D3DRMFrame && track) {
                // A frame inside an animation tells which frame the track moves, so its name
                // replaces the animation's own. JoinAnimationSets matches tracks by this name. The
                // frame's contents are not walked, since the geometry pass deals with frames.
                track->name = name;
                walkChildren = false;
            } else if (*type == TID_D3DRMMesh) {
                walkChildren = false;
            }
        }
        if (!walkChildren) return true;
        IDirectXFileObject* raw = nullptr;
        // Each child comes with a reference that Adopt takes over, so the early returns in this
        // loop release it too.
        while (SUCCEEDED(data->GetNextObject(&raw))) {
            ComRef<IDirectXFileObject> child = ComRef<IDirectXFileObject>::Adopt(raw);
            ComRef<IDirectXFileData> childData;
            ComRef<IDirectXFileDataReference> reference;
            // A child is either data written in place or a reference to data elsewhere. One that
            // is neither is passed over.
            if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(childData.Put())))) {
                if (!Walk(childData.Get(), frame, set, track, pass, depth + 1)) return false;
            } else if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileDataReference,
                                                       reinterpret_cast<void**>(reference.Put())))) {
                ComRef<IDirectXFileData> target;
                if (FAILED(reference->Resolve(target.Put()))) return false;
                // The target is walked as if it stood here, under the current frame, set and
                // track. A mesh referenced from three frames is therefore built three times and
                // counted three times.
                if (!Walk(target.Get(), frame, set, track, pass, depth + 1)) return false;
            }
        }
        return true;
    }

private:
    // The parent must not be null; Convert makes the root for this reason. The new frame becomes
    // the first child, so siblings end up in reverse file order.
    FrameRecord* NewFrame(const std::string& name, FrameRecord* parent) {
        auto* f = new FrameRecord;
        f->name = name;
        f->parent = parent;
        f->sibling = parent->child;
        parent->child = f;
        return f;
    }

    // Reads the whole block into local lists and fills the track only once the reading has
    // succeeded. A block of an unknown key type is accepted and ignored, and does not lengthen the
    // set.
    bool ReadAnimationKey(IDirectXFileData* data, AnimationSet* set, AnimationRecord* track) {
        ByteReader in = DataOf(data);
        const uint32_t keyType = in.U32();
        const uint32_t keys = in.U32();
        // A key takes at least 8 bytes, its time and its value count, so a count the data cannot
        // hold is refused before the lists below are sized by it.
        if (!in.CheckCount(keys, UINT32_MAX, 8)) return false;
        // The key type gives the number of values kept: 4 for a rotation, 3 for a scale or
        // position, 16 for a matrix. 0 marks a type that is not read.
        const int values = keyType == 0 ? 4 : keyType == 1 || keyType == 2 ? 3 : keyType == 4 ? 16 : 0;
        if (values == 0) return true;
        // Lives across the keys on purpose: a key with too few values keeps the rest from the key
        // before. After (1, 2, 3), a key that holds just 5 becomes (5, 2, 3); the first key falls
        // back on zeros.
        std::vector<float> v(std::size_t(values), 0.0f);
        std::vector<DWORD> times(keys);
        std::vector<std::vector<float>> all(keys);
        for (uint32_t k = 0; k < keys; ++k) {
            times[k] = in.U32();
            const uint32_t n = in.U32();
            if (!in.CheckCount(n, UINT32_MAX, 4)) return false;
            for (uint32_t i = 0; i < n; ++i) {
                // Surplus values are read and dropped, so the next key starts at the right place.
                const float f = in.F32();
                if (i < uint32_t(values)) v[i] = f;
            }
            all[k] = v;
            // The set's length is the latest key time over its tracks. Times are unsigned, so they
            // are capped before they go into the signed length.
            if (set) set->length = std::max<int>(set->length, int(std::min<DWORD>(times[k], INT32_MAX)));
        }
        if (!in.Ok()) return false;
        switch (keyType) {
            case 0:
                // Assigning replaces what was there, so a later block of the same kind in one
                // animation takes the place of the earlier one. The same holds for the kinds
                // below.
                track->rotationKeys.assign(keys, {});
                for (uint32_t k = 0; k < keys; ++k) {
                    const auto& q = all[k];
                    track->rotationKeys[k].time = times[k];
                    // The file puts w first and the record puts it last, and the vector part
                    // changes sign: (0.8, 0.6, 0, 0) becomes x = -0.6, y = 0, z = 0, w = 0.8.
                    track->rotationKeys[k].value = D3DXQUATERNION(-q[1], -q[2], -q[3], q[0]);
                }
                break;
            case 1:
            case 2: {
                auto& target = keyType == 1 ? track->scaleKeys : track->positionKeys;
                target.assign(keys, {});
                for (uint32_t k = 0; k < keys; ++k) {
                    target[k].time = times[k];
                    target[k].value = D3DXVECTOR3(all[k][0], all[k][1], all[k][2]);
                }
                break;
            }
            case 4:
                track->matrixKeys.assign(keys, {});
                for (uint32_t k = 0; k < keys; ++k) {
                    track->matrixKeys[k].time = times[k];
                    track->matrixKeys[k].value = D3DXMATRIX(all[k].data());
                }
                MatrixChanges(*track);
                break;
        }
        return true;
    }

    // Reads the fixed values, then looks at the first child alone for a texture file name. Without
    // such a child the texture name stays empty, which is not an error.
    static bool ReadMaterial(IDirectXFileData* data, MaterialEntry& entry) {
        ByteReader in = DataOf(data);
        for (float& f : entry.face) f = in.F32();
        entry.power = in.F32();
        for (float& f : entry.specular) f = in.F32();
        for (float& f : entry.emissive) f = in.F32();
        if (!in.Ok()) return false;
        IDirectXFileObject* raw = nullptr;
        if (SUCCEEDED(data->GetNextObject(&raw))) {
            ComRef<IDirectXFileObject> child = ComRef<IDirectXFileObject>::Adopt(raw);
            ComRef<IDirectXFileData> texture;
            const GUID* type = nullptr;
            if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(texture.Put()))) &&
                SUCCEEDED(texture->GetType(&type)) && *type == TID_D3DRMTextureFilename) {
                ByteReader t = DataOf(texture.Get());
                entry.texture = ReadStringMember(t);
                if (entry.texture.size() > 255) entry.texture.resize(255);
            }
        }
        return true;
    }

    // Collects the mesh and its children in scratch lists first, because the vertex format, slots
    // and index width depend on what the children bring. Only then does it set up the record, fill
    // it and hand it to the frame, so a failure on the way leaves the frame without a mesh.
    bool ReadMesh(IDirectXFileData* data, FrameRecord* frame) {
        ByteReader in = DataOf(data);
        const uint32_t vertexCount = in.U32();
        // Twelve bytes are the three floats of one position.
        if (!in.CheckCount(vertexCount, uint32_t(model::kMaxIndices32), 12)) return false;
        Conversion& s = State();
        // Added up over the whole file, copies through references included, and checked before the
        // scratch vertices are allocated.
        s.vertices += long(vertexCount);
        if (s.vertices > s.vertexLimit) {
            Refuse("its meshes and the copies its references make would hold more than " +
                   std::to_string(s.vertexLimit) + " vertices, past what a file of its size may hold");
            return false;
        }
        std::vector<VertexScratch> vertices(vertexCount);
        for (VertexScratch& v : vertices)
            for (float& p : v.position) p = in.F32();
        // The faces come back as triangles with three corners each, and faceOfTriangle tells which
        // file face each came from. A four-sided face 5 gives two triangles, both marked 5, so
        // both find that face's material later.
        std::vector<uint32_t> corners, faceOfTriangle;
        if (!ReadFaces(in, corners, &faceOfTriangle)) return false;
        const std::size_t triangles = faceOfTriangle.size();

        std::vector<D3DXVECTOR3> normals;
        std::vector<uint32_t> normalCorners;
        std::vector<std::pair<uint32_t, D3DXCOLOR>> colours;
        std::vector<uint32_t> faceMaterials;
        std::vector<MaterialEntry> materials;
        std::vector<SkinEntry> skins;
        // The number of texture coordinate sets beyond the first: 0, 1 or 2. It picks the vertex
        // format and bounds the copy loop further down.
        int textureMode = 0;
        uint32_t boneCount = 0;
        bool hasColours = false;

        IDirectXFileObject* raw = nullptr;
        while (SUCCEEDED(data->GetNextObject(&raw))) {
            ComRef<IDirectXFileObject> child = ComRef<IDirectXFileObject>::Adopt(raw);
            ComRef<IDirectXFileData> c;
            if (FAILED(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(c.Put())))) break;
            const GUID* type = nullptr;
            if (FAILED(c->GetType(&type))) return false;
            ByteReader d = DataOf(c.Get());
            if (*type == TID_D3DRMMeshNormals) {
                const uint32_t n = d.U32();
                if (!d.CheckCount(n, UINT32_MAX, 12)) return false;
                normals.assign(n, D3DXVECTOR3());
                for (D3DXVECTOR3& v : normals) {
                    v.x = d.F32();
                    v.y = d.F32();
                    v.z = d.F32();
                }
                normalCorners.clear();
                // Normals have a face list of their own, since a corner's normal number need not
                // equal its vertex number.
                if (!ReadFaces(d, normalCorners, nullptr)) return false;
            } else if (*type == TID_D3DRMMeshTextureCoords) {
                const uint32_t n = d.U32();
                if (!d.CheckCount(n, UINT32_MAX, 8)) return false;
                for (uint32_t i = 0; i < n; ++i) {
                    const float u = d.F32(), v = d.F32();
                    // Coordinates past the last vertex are read but dropped; vertices past the
                    // last coordinate keep zeros.
                    if (i < vertexCount) vertices[i].uv[0][0] = u, vertices[i].uv[0][1] = v;
                }
            } else if (*type == DXFILEOBJ_FVFData) {
                const uint32_t fvf = d.U32();
                const uint32_t words = d.U32();
                if (!d.CheckCount(words, UINT32_MAX, 4)) return false;
                // Two codes are known, carrying one or two coordinate pairs per vertex. With any
                // other code nothing more is read, and the mesh still gets a second set, filled
                // with zeros.
                const int pairs = fvf == 0x102 ? 1 : fvf == 0x302 ? 2 : 0;
                textureMode = pairs == 2 ? 2 : 1;
                uint32_t used = 0;
                // Stops before a vertex whose pairs would run past the data. With 2 pairs and 10
                // words, vertices 0 and 1 use 8 words and vertex 2 would need 12, so it keeps
                // zeros.
                for (uint32_t v = 0; pairs && v < vertexCount && used + 2 * uint32_t(pairs) <= words; ++v) {
                    for (int p = 1; p <= pairs; ++p) {
                        vertices[v].uv[p][0] = d.F32();
                        vertices[v].uv[p][1] = d.F32();
                        used += 2;
                    }
                }
            } else if (*type == TID_D3DRMMeshVertexColors) {
                const uint32_t n = d.U32();
                // An entry is 20 bytes: a vertex number and four floats.
                if (!d.CheckCount(n, UINT32_MAX, 20)) return false;
                colours.clear();
                for (uint32_t i = 0; i < n; ++i) {
                    const uint32_t index = d.U32();
                    D3DXCOLOR colour;
                    colour.r = d.F32();
                    colour.g = d.F32();
                    colour.b = d.F32();
                    colour.a = d.F32();
                    // Out-of-range entries are dropped here, which lets the packing loop below
                    // write by index without another check.
                    if (index < vertexCount) colours.emplace_back(index, colour);
                }
                hasColours = true;
            } else if (*type == TID_D3DRMMeshMaterialList) {
                // The stated material count is read past; the number of materials is the number of
                // material objects actually found below.
                d.U32();
                const uint32_t n = d.U32();
                if (!d.CheckCount(n, UINT32_MAX, 4)) return false;
                faceMaterials.resize(n);
                for (uint32_t& m : faceMaterials) m = d.U32();
                IDirectXFileObject* rawMaterial = nullptr;
                while (SUCCEEDED(c->GetNextObject(&rawMaterial))) {
                    ComRef<IDirectXFileObject> mc = ComRef<IDirectXFileObject>::Adopt(rawMaterial);
                    ComRef<IDirectXFileData> md;
                    ComRef<IDirectXFileDataReference> mr;
                    // A material may be written in place or referred to. Either way md ends up as
                    // the material's data.
                    if (SUCCEEDED(
                            mc->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(mr.Put())))) {
                        if (FAILED(mr->Resolve(md.Put()))) return false;
                    } else if (FAILED(mc->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(md.Put())))) {
                        break;
                    }
                    const GUID* mt = nullptr;
                    if (FAILED(md->GetType(&mt))) return false;
                    if (*mt != TID_D3DRMMaterial) continue;
                    MaterialEntry entry;
                    if (!ReadMaterial(md.Get(), entry)) return false;
                    materials.push_back(std::move(entry));
                }
            } else if (*type == DXFILEOBJ_XSkinMeshHeader) {
                // The header comes in two widths, told apart by its size: three 32-bit values in
                // 12 bytes, otherwise three 16-bit ones. The bone count is the third in both.
                if (d.Size() == 12) {
                    d.U32();
                    d.U32();
                    boneCount = d.U32();
                } else {
                    d.U16();
                    d.U16();
                    boneCount = d.U16();
                }
            } else if (*type == DXFILEOBJ_SkinWeights) {
                SkinEntry skin;
                skin.name = ReadStringMember(d);
                if (skin.name.size() > 255) skin.name.resize(255);
                const uint32_t n = d.U32();
                // Eight bytes per influence: a 32-bit vertex number and its weight. The numbers
                // come first as one run, then the weights.
                if (!d.CheckCount(n, UINT32_MAX, 8)) return false;
                skin.vertices.resize(n);
                for (uint32_t& v : skin.vertices) v = d.U32();
                skin.weights.resize(n);
                for (float& w : skin.weights) w = d.F32();
                for (int i = 0; i < 16; ++i) skin.offset.m[i / 4][i % 4] = d.F32();
                skins.push_back(std::move(skin));
            }
            // One check for the reads of whichever branch ran, so a child that ends too early
            // fails the mesh before its values are used.
            if (!d.Ok()) return false;
        }
        if (!in.Ok()) return false;

        // Normals: one normal triangle per mesh triangle, corner by corner.
        if (!normalCorners.empty() && normalCorners.size() == corners.size()) {
            for (std::size_t k = 0; k < corners.size(); ++k) {
                if (corners[k] < vertexCount && normalCorners[k] < normals.size()) {
                    const D3DXVECTOR3& n = normals[normalCorners[k]];
                    vertices[corners[k]].normal[0] = n.x;
                    vertices[corners[k]].normal[1] = n.y;
                    vertices[corners[k]].normal[2] = n.z;
                }
            }
        }

        // Triangles whose corners leave the vertices are dropped, with their materials.
        std::vector<uint32_t> indices;
        // Either empty, when the file names no face materials, or exactly one entry per kept
        // triangle. Both lists are filled in the same step to keep them matched.
        std::vector<int> triangleMaterials;
        indices.reserve(corners.size());
        for (std::size_t t = 0; t < triangles; ++t) {
            const uint32_t* tri = &corners[t * 3];
            if (tri[0] >= vertexCount || tri[1] >= vertexCount || tri[2] >= vertexCount) continue;
            indices.insert(indices.end(), tri, tri + 3);
            if (!faceMaterials.empty()) {
                const uint32_t face = faceOfTriangle[t];
                // A face beyond the list takes the last entry, so a list with one entry covers the
                // whole mesh.
                triangleMaterials.push_back(
                    int(face < faceMaterials.size() ? faceMaterials[face] : faceMaterials.back()));
            }
        }

        // The texture count is a number held in a bit field, not a set of flags, so the old count
        // is cleared before the new one is put in.
        DWORD fvf = textureMode == 2   ? (kFvfBase & ~D3DFVF_TEXCOUNT_MASK) | D3DFVF_TEX3
                    : textureMode == 1 ? (kFvfBase & ~D3DFVF_TEXCOUNT_MASK) | D3DFVF_TEX2
                                       : kFvfBase;
        if (hasColours) fvf |= D3DFVF_DIFFUSE;
        auto mesh = std::make_unique<MeshRecord>();
        const int indexCount = int(indices.size());
        // The width follows the number of indices, not of vertices. Meshes with too many vertices
        // for 16 bits are dealt with separately near the end.
        const model::IndexWidth width = indexCount > model::kMaxIndices16 ? model::IndexWidth::k32
                                                                          : model::IndexWidth::k16;
        // Sizes the vertex and index data that are filled below, so the format and both counts
        // must be final by now.
        if (!model::SetupMesh(mesh.get(), fvf, int(vertexCount), indexCount, width)) return false;
        mesh->primitiveType = D3DPT_TRIANGLELIST;
        mesh->drawVertexCount = int(vertexCount);
        mesh->drawPrimitiveCount = indexCount / 3;

        // There is at least one slot even without materials, so a slot number can always be
        // brought into range.
        const std::size_t slots = std::max<std::size_t>(1, materials.size());
        const std::size_t materialCount = materials.size();
        // A material number outside the slots goes to the last one: with 3 slots, 7 becomes 2.
        // Large unsigned numbers may have turned negative in the conversion to int, hence the
        // first test.
        for (int& m : triangleMaterials)
            if (m < 0 || std::size_t(m) >= slots) m = int(slots) - 1;
        mesh->faceAttributes = std::move(triangleMaterials);
        mesh->textures.assign(slots, model::TextureSlot{});
        mesh->textureCount = int(slots);
        if (materialCount) {
            mesh->perMaterial.resize(materialCount);
            for (std::size_t i = 0; i < materialCount; ++i) {
                const MaterialEntry& e = materials[i];
                D3DMATERIAL9& m = mesh->perMaterial[i];
                m.Diffuse = m.Ambient = {e.face[0], e.face[1], e.face[2], e.face[3]};
                m.Specular = {e.specular[0], e.specular[1], e.specular[2], 1.0f};
                m.Emissive = {e.emissive[0], e.emissive[1], e.emissive[2], 1.0f};
                m.Power = e.power;
                // Texture slot i belongs to material i, so the two lists must keep the same order.
                mesh->textures[i].name = e.texture;
            }
            mesh->material = mesh->perMaterial[0];
        } else {
            // White and lit, as a mesh without a material of any other reader.
            mesh->material = model::LitDefaultMaterial();
            mesh->perMaterial.assign(1, mesh->material);
        }
        // A mesh with vertex colours sets this back to 0 once its colours are written.
        mesh->materialSet = 1;

        model::FvfLayout layout;
        model::GetFvfLayout(fvf, layout);
        // The stride and the layout entries count floats, not bytes, so they can be added directly
        // to the float pointer.
        const int strideFloats = layout.StrideFloats();
        float* out = reinterpret_cast<float*>(mesh->vertexData.data());
        for (uint32_t v = 0; v < vertexCount; ++v) {
            float* f = out + std::size_t(v) * std::size_t(strideFloats);
            const VertexScratch& s = vertices[v];
            f[layout.entry[model::kLayoutX]] = s.position[0];
            f[layout.entry[model::kLayoutY]] = s.position[1];
            f[layout.entry[model::kLayoutZ]] = s.position[2];
            f[layout.entry[model::kLayoutNormalX]] = s.normal[0];
            f[layout.entry[model::kLayoutNormalY]] = s.normal[1];
            f[layout.entry[model::kLayoutNormalZ]] = s.normal[2];
            for (int p = 0; p <= textureMode; ++p) {
                f[layout.entry[model::kLayoutU + p]] = s.uv[p][0];
                f[layout.entry[model::kLayoutV + p]] = s.uv[p][1];
            }
            if (hasColours) {
                // Vertices the colour list does not mention stay white.
                const DWORD white = 0xFFFFFFFFu;
                // The colour is a packed 32-bit value in a float's place. Copying its bytes keeps
                // the bits, which an assignment would convert to a number.
                std::memcpy(&f[layout.entry[model::kLayoutDiffuse]], &white, 4);
            }
        }
        // Turns a colour part into 0 to 255 with rounding: 0.5 gives 128. The first test is
        // written as a negation so that a NaN also ends up as 0.
        auto channel = [](float c) -> DWORD {
            if (!(c > 0.0f)) return 0;
            if (c >= 1.0f) return 255;
            return DWORD(c * 255.0f + 0.5f);
        };
        // If a vertex is listed twice, the later entry wins.
        for (const auto& [index, c] : colours) {
            const DWORD packed = channel(c.a) << 24 | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
            std::memcpy(out + std::size_t(index) * std::size_t(strideFloats) + layout.entry[model::kLayoutDiffuse],
                        &packed, 4);
        }
        if (hasColours) mesh->materialSet = 0;
        std::copy(indices.begin(), indices.end(), mesh->indexData.begin());

        // Bones: as many as the header says and the file gives; influences past the vertices
        // are skipped.
        const std::size_t bones = std::min<std::size_t>(boneCount, skins.size());
        mesh->bones.resize(bones);
        for (std::size_t b = 0; b < bones; ++b) {
            model::BoneRecord& bone = mesh->bones[b];
            const SkinEntry& e = skins[b];
            bone.name = e.name;
            for (std::size_t i = 0; i < e.vertices.size(); ++i) {
                if (e.vertices[i] >= vertexCount) continue;
                bone.vertices.push_back(int(e.vertices[i]));
                bone.weights.push_back(e.weights[i]);
            }
            // Taken from the filtered list, so skipped influences are not counted.
            bone.influenceCount = int(bone.vertices.size());
            bone.offset = e.offset;
        }
        mesh->boneCount = int(bones);

        // Vertex numbers past the 16-bit limit are avoided by giving each triangle corner a vertex
        // of its own and dropping the indices.
        if (vertexCount > uint32_t(model::kMaxIndices16)) {
            // Every copy of a vertex keeps the vertex's influences.
            const std::vector<uint32_t> corners16 = mesh->indexData;
            model::UnindexMesh(mesh.get());
            model::FreeVertexRemapTable();
            // Indices that are still there mean the mesh was not unindexed, so the remapping below
            // would not hold.
            if (!mesh->indexData.empty()) return false;
            // For each old vertex, the new vertices made from it; new vertex k comes from corner
            // k. Corners 5, 7, 5 give vertex 5 the copies 0 and 2, so an influence on 5 becomes
            // two with the same weight.
            std::vector<std::vector<int>> copies(vertexCount);
            for (std::size_t k = 0; k < corners16.size(); ++k) copies[corners16[k]].push_back(int(k));
            for (model::BoneRecord& bone : mesh->bones) {
                std::vector<int> vs;
                std::vector<float> ws;
                for (std::size_t i = 0; i < bone.vertices.size(); ++i) {
                    for (int k : copies[std::size_t(bone.vertices[i])]) {
                        vs.push_back(k);
                        ws.push_back(bone.weights[i]);
                    }
                }
                bone.vertices = std::move(vs);
                bone.weights = std::move(ws);
                bone.influenceCount = int(bone.vertices.size());
            }
            mesh->drawVertexCount = mesh->vertexCount;
        }
        // The frame owns the mesh from here. Walk has made sure that it had none before.
        frame->mesh = mesh.release();
        return true;
    }

    ObjectRecord& object_;
};

// What the X-file interface's refusal says of the file.
std::string RefusalOf(HRESULT result) {
    using namespace vantor::platform::xfile;
    switch (result) {
        case DXFILEERR_BADFILECOMPRESSIONTYPE: return "compressed X files are not read";
        case DXFILEERR_BADFILETYPE: return "it is not an X file";
        case DXFILEERR_BADFILEVERSION: return "its X version is not read";
        case DXFILEERR_BADFILEFLOATSIZE: return "its float size is neither 32 nor 64 bits";
        case DXFILEERR_NOTEMPLATE: return "it uses a template it does not declare";
        case DXFILEERR_BADARRAYSIZE: return "an array's size does not match its count or data";
        case DXFILEERR_BADVALUE: return "it nests objects or template members past the reader's limits";
        case DXFILEERR_BADALLOC: return "its data is larger than the reader holds";
        case DXFILEERR_BADTYPE: return "a member has a type the reader does not know";
        case DXFILEERR_PARSEERROR:
        case DXFILEERR_BADFILE: return "it is damaged or not well formed";
        default: return "the X reader refused it";
    }
}

// The file is read from the caller's bytes, which must stay in place during the call. Each
// top-level object is walked from the root at depth 0, so meshes and frames outside any other
// frame end up under the root.
bool Enumerate(IDirectXFile* file, const uint8_t* data, std::size_t size, ObjectRecord& object) {
    DXFILELOADMEMORY memory{data, DWORD(size)};
    ComRef<IDirectXFileEnumObject> e;
    if (const HRESULT result = file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, e.Put()); FAILED(result)) {
        Refuse(RefusalOf(result));
        return false;
    }
    XWalk walk(object);
    IDirectXFileData* raw = nullptr;
    while (SUCCEEDED(e->GetNextDataObject(&raw))) {
        ComRef<IDirectXFileData> top = ComRef<IDirectXFileData>::Adopt(raw);
        if (!walk.Walk(top.Get(), object.root, nullptr, nullptr, 0, 0)) return false;
    }
    return true;
}

// The file's sets one after another on one timeline, as appended animations are: each set
// starts one frame after the end of the one before, its tracks joining the tracks of the same
// frame name (any case) or added before them. The set keeps the first set's name.
void JoinAnimationSets(ObjectRecord& object) {
    std::vector<AnimationSet*> sets;  // in file order (the walk put each new one first)
    for (AnimationSet* set = object.animation; set; set = set->next) sets.insert(sets.begin(), set);
    // With no set or a single one there is nothing to join, and its times stay as they are.
    if (sets.size() < 2) return;
    AnimationSet* joined = sets[0];
    for (std::size_t i = 1; i < sets.size(); ++i) {
        AnimationSet* set = sets[i];
        // If the joined length is 30, this set starts at 31 and its key at time 5 moves to 36.
        const DWORD start = DWORD(joined->length) + 1;
        AnimationRecord* track = set->firstTrack;
        // The tracks are taken off the set, which is deleted at the end while they live on or are
        // merged.
        set->firstTrack = nullptr;
        std::vector<AnimationRecord*> tracks;
        for (; track; track = track->next) tracks.push_back(track);
        // Each track is cut loose after the whole list has been gathered, so it can be deleted or
        // linked elsewhere without dragging its old neighbours along.
        for (AnimationRecord* t : tracks) t->next = nullptr;
        // New tracks wait here until the set is done, so tracks are matched against the joined set
        // as it stood before, not against others of their own set.
        std::vector<AnimationRecord*> added;
        for (AnimationRecord* t : tracks) {
            // Shifted before the choice between merging and adding, since both need the new
            // timeline. The shifted keys lie after the joined length, so appending them keeps them
            // behind the existing ones.
            for (auto& k : t->positionKeys) k.time += start;
            for (auto& k : t->rotationKeys) k.time += start;
            for (auto& k : t->scaleKeys) k.time += start;
            for (auto& k : t->matrixKeys) k.time += start;
            AnimationRecord* same = joined->firstTrack;
            while (same && strcasecmp(same->name.c_str(), t->name.c_str()) != 0) same = same->next;
            if (!same) {
                added.push_back(t);
                continue;
            }
            same->positionKeys.insert(same->positionKeys.end(), t->positionKeys.begin(), t->positionKeys.end());
            same->rotationKeys.insert(same->rotationKeys.end(), t->rotationKeys.begin(), t->rotationKeys.end());
            same->scaleKeys.insert(same->scaleKeys.end(), t->scaleKeys.begin(), t->scaleKeys.end());
            same->matrixKeys.insert(same->matrixKeys.end(), t->matrixKeys.begin(), t->matrixKeys.end());
            // The old last matrix key now has a successor, so its change has to be worked out
            // across the seam between the two sets.
            MatrixChanges(*same);
            // Its keys have been copied into the matching track, so the record itself is no longer
            // needed.
            delete t;
        }
        // Added as the walk adds tracks: each before the ones already there.
        for (AnimationRecord* t : added) {
            t->next = joined->firstTrack;
            joined->firstTrack = t;
        }
        // Added up in 64 bits and capped, because two long sets could overflow an int. With a
        // start of 31 and a set of length 20, the joined length is 51.
        joined->length = int(std::min<long long>(INT32_MAX, (long long)start + set->length));
    }
    // The joined set alone stays; the others, emptied of their tracks, go.
    AnimationSet* rest = object.animation;
    object.animation = joined;
    // The first set of the file is the last in this list, so stopping at it covers the others.
    // Each is unlinked before it is deleted, so that it goes alone.
    for (AnimationSet* set = rest; set && set != joined;) {
        AnimationSet* next = set->next;
        set->next = nullptr;
        delete set;
        set = next;
    }
    joined->next = nullptr;
}

}  // namespace

// Assigning a fresh record frees an object still held and puts the counts and limits back to their
// defaults.
void FreeX() { State() = Conversion{}; }

namespace {

// Runs one conversion from bytes to the chosen destination. The steps depend on their order: sets
// are joined before the length check, and the frame list is built before its meshes are split and
// handed over.
bool Convert(const uint8_t* data, std::size_t size, const ObjectHandOff& to) {
    // Cleared first, so that a failure further on leaves an empty block and not an old one.
    if (to.block) to.block->clear();
    FreeX();
    ClearRefusal();
    if (!data || size > vantor::platform::xfile::kMaxXFileBytes) {
        Refuse("it is larger than the X reader reads");
        return false;
    }
    Conversion& s = State();
    // Set after the reset above, which would otherwise put the defaults back, and before the walk
    // that counts against them.
    s.stepLimit = vantor::platform::xfile::XWalkStepLimit(size);
    s.vertexLimit = vantor::platform::xfile::XWalkVertexLimit(size);
    s.object = std::make_unique<ObjectRecord>();
    ObjectRecord& object = *s.object;
    // The walk hangs everything below this frame and expects it to exist.
    object.root = new FrameRecord;
    ComRef<IDirectXFile> file;
    // The mesh templates must be registered before the file is opened, since its objects are laid
    // out by them.
    if (FAILED(DirectXFileCreate(file.Put())) || FAILED(vantor::platform::xfile::RegisterMeshTemplates(file.Get())))
        return false;
    bool ok = Enumerate(file.Get(), data, size, object);
    if (ok) JoinAnimationSets(object);
    // Checked on the joined timeline, so several sets that are short enough singly can still be
    // too long together.
    if (ok && object.animation && object.animation->length > kMaxAnimationFrames) {
        Refuse("its animation lasts more than " + std::to_string(kMaxAnimationFrames) + " frames");
        ok = false;
    }
    if (ok) ok = model::BuildFrameList(&object);
    if (ok) {
        for (MeshRecord* m : object.meshList) model::SplitMaterials(m);
        ok = !object.frameList.empty() && !object.meshList.empty();
        if (!ok) Refuse("it holds no mesh");
    }
    // For a load this moves the contents out of the object, so it comes last. The object lives in
    // the shared state and is gone after FreeX.
    if (ok) ok = to.Take(object);
    FreeX();
    return ok;
}

}  // namespace

// The two overloads differ just in the destination: exactly one pointer of the hand-off is set,
// and Take chooses by it.
bool ConvertXBytes(const uint8_t* data, std::size_t size, std::vector<uint8_t>& block) {
    return Convert(data, size, {&block, nullptr});
}

bool ConvertXBytes(const uint8_t* data, std::size_t size, std::unique_ptr<ObjectRecord>& object) {
    return Convert(data, size, {nullptr, &object});
}

// The block is emptied before the device check, so a call without a device does not leave an
// earlier block behind.
bool ConvertX(const uint8_t* data, std::size_t size, std::vector<uint8_t>& block) {
    block.clear();
    if (!GetD3DDevice()) return false;
    return ConvertXBytes(data, size, block);
}

// Without a device the caller's object stays as it was; it is replaced only by a conversion that
// succeeds.
bool ConvertX(const uint8_t* data, std::size_t size, std::unique_ptr<ObjectRecord>& object) {
    if (!GetD3DDevice()) return false;
    return ConvertXBytes(data, size, object);
}

}  // namespace vantor::objects::formats
