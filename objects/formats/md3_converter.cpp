// The MD3 converter: the three parts through the part reader, each surface made a mesh with
// its pose frames, the frames chained under the object's root.
#include "objects/formats/md3_converter.h"

#include <cstring>
#include <memory>
#include <string>

#include "objects/formats/formats_limits.h"
#include "objects/formats/md3_reader.h"
#include "objects/formats/refusals.h"
#include "objects/formats/vxo_format.h"
#include "objects/model/frames.h"
#include "objects/model/mesh_data.h"
#include "objects/model/mesh_services.h"
#include "runtime/core/media_file.h"
#include "runtime/display/display_library.h"

namespace vantor::objects::formats {

using model::FrameRecord;
using model::MeshRecord;
using model::ObjectRecord;

namespace {
namespace md3 {

constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr DWORD kWhite = 0xFFFFFFFFu;
const char* const kPartFiles[3] = {"lower.md3", "upper.md3", "head.md3"};

struct Conversion {
    MD3Part parts[3];
    std::unique_ptr<ObjectRecord> object;
    std::string lastShader;  // the last shader file name met in this conversion
};

Conversion& State() {
    static Conversion conversion;
    return conversion;
}

// The file's axes are z up and right-handed; the model's are y up and left-handed. Exchanging
// y and z turns one into the other, keeping the head above the feet and the triangles wound
// as the file winds them.
D3DXVECTOR3 ModelAxes(const D3DXVECTOR3& p) { return {p.x, p.z, p.y}; }

// The tag's turn (its axes as rows, orthonormal since the reader made them so) and origin,
// both moved into the model's axes: the rows and columns of y and z exchanged.
D3DXMATRIX TagMatrix(const MD3Tag& tag) {
    const D3DXQUATERNION& q = tag.rotation;
    const float file[3][3] = {
        {1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y - q.z * q.w), 2 * (q.x * q.z + q.y * q.w)},
        {2 * (q.x * q.y + q.z * q.w), 1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z - q.x * q.w)},
        {2 * (q.x * q.z - q.y * q.w), 2 * (q.y * q.z + q.x * q.w), 1 - 2 * (q.x * q.x + q.y * q.y)}};
    constexpr int kSwap[3] = {0, 2, 1};
    D3DXMATRIX m = model::IdentityMatrix();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] = file[kSwap[r]][kSwap[c]];
    const D3DXVECTOR3 origin = ModelAxes(tag.origin);
    m._41 = origin.x;
    m._42 = origin.y;
    m._43 = origin.z;
    return m;
}

// The tag a part carries the next part on: lower holds upper at "tag_torso", upper holds the
// head at "tag_head"; a part without that tag (and the head) uses its first.
const char* const kAttachTags[3] = {"tag_torso", "tag_head", nullptr};

const MD3Tag* AttachTag(const MD3Part& part, int partIndex, int frame) {
    if (part.tagCount <= 0 || frame < 0 || frame >= part.frameCount) return nullptr;
    const std::size_t at = std::size_t(frame) * std::size_t(part.tagCount);
    if (at + std::size_t(part.tagCount) > part.tags.size()) return nullptr;
    const char* wanted = kAttachTags[partIndex];
    for (int t = 0; wanted && t < part.tagCount; ++t)
        if (part.tags[at + std::size_t(t)].name == wanted) return &part.tags[at + std::size_t(t)];
    return &part.tags[at];
}

// One animation frame of a surface into the frame's mesh: positions moved into the model's
// axes, with the file's normals.
bool BuildFrameMesh(FrameRecord& frame, const MD3Surface& s, int number, const MD3Tag* tag) {
    MeshRecord* mesh = frame.mesh;
    if (!mesh || number < 0 || std::size_t(number) >= s.positions.size() || std::size_t(number) >= s.normals.size())
        return false;
    const int triangles = int(s.triangles.size());
    if (!model::SetupMesh(mesh, kFvf, s.vertexCount, 3 * triangles)) return false;
    mesh->originalFvf = kFvf;
    mesh->primitiveType = D3DPT_TRIANGLELIST;
    mesh->drawVertexCount = s.vertexCount;
    mesh->drawPrimitiveCount = triangles;
    mesh->material = model::LitDefaultMaterial();
    if (tag) frame.base = TagMatrix(*tag);
    model::FvfLayout layout;
    if (!model::GetMeshVertexLayout(*mesh, layout)) return false;
    auto* floats = reinterpret_cast<float*>(mesh->vertexData.data());
    const std::vector<D3DXVECTOR3>& positions = s.positions[std::size_t(number)];
    const std::vector<D3DXVECTOR3>& normals = s.normals[std::size_t(number)];
    for (int v = 0; v < s.vertexCount; ++v) {
        float* out = floats + std::size_t(v) * std::size_t(layout.StrideFloats());
        const D3DXVECTOR3 p = ModelAxes(positions[std::size_t(v)]);
        out[layout.entry[model::kLayoutX]] = p.x;
        out[layout.entry[model::kLayoutY]] = p.y;
        out[layout.entry[model::kLayoutZ]] = p.z;
        const D3DXVECTOR3 n = ModelAxes(normals[std::size_t(v)]);
        out[layout.entry[model::kLayoutNormalX]] = n.x;
        out[layout.entry[model::kLayoutNormalX] + 1] = n.y;
        out[layout.entry[model::kLayoutNormalX] + 2] = n.z;
        out[layout.entry[model::kLayoutU]] = s.textureCoordinates[std::size_t(v)].x;
        out[layout.entry[model::kLayoutV]] = s.textureCoordinates[std::size_t(v)].y;
        std::memcpy(out + layout.entry[model::kLayoutDiffuse], &kWhite, 4);
    }
    for (int t = 0; t < triangles; ++t) {
        const std::array<int32_t, 3>& corners = s.triangles[std::size_t(t)];
        for (int c = 0; c < 3; ++c) mesh->indexData[std::size_t(3 * t + c)] = uint32_t(corners[std::size_t(c)]);
    }
    return true;
}

struct SurfaceFrame {
    std::string name;
    D3DXMATRIX base;
    std::unique_ptr<MeshRecord> mesh;
};

// A surface frame and its poses; the part's last surface carries the part's attach tag (the
// meshes after it draw under it), the others the identity.
bool BuildSurface(const MD3Part& part, int partIndex, const MD3Surface& s, bool carriesTag, const std::string& folder,
                  SurfaceFrame& out) {
    auto tag = [&](int frame) { return carriesTag ? AttachTag(part, partIndex, frame) : nullptr; };
    FrameRecord first;
    first.mesh = new MeshRecord;
    if (!BuildFrameMesh(first, s, 0, tag(0))) return false;
    out.name = s.name;
    out.base = first.base;
    out.mesh.reset(first.mesh);
    first.mesh = nullptr;
    MeshRecord& mesh = *out.mesh;
    std::string shader = s.shaders.empty() ? std::string() : s.shaders[0];
    std::string& last = State().lastShader;
    if (shader.empty()) shader = last;
    else last = shader;
    mesh.textures.resize(1);
    if (!shader.empty()) mesh.textures[0].name = folder + "/" + shader;
    mesh.poseFrames.reserve(std::size_t(s.frameCount));
    for (int f = 0; f < s.frameCount; ++f) {
        auto pose = std::make_unique<FrameRecord>();
        pose->mesh = new MeshRecord;
        if (!BuildFrameMesh(*pose, s, f, tag(f))) return false;
        mesh.poseFrames.push_back(std::move(pose));
    }
    mesh.poseCount = s.frameCount;
    return true;
}

bool BuildObject(const std::string& folder, ObjectRecord& object) {
    std::vector<SurfaceFrame> frames;
    for (int p = 0; p < 3; ++p) {
        const MD3Part& part = State().parts[p];
        for (std::size_t i = 0; i < part.surfaces.size(); ++i) {
            SurfaceFrame frame;
            if (!BuildSurface(part, p, part.surfaces[i], i + 1 == part.surfaces.size(), folder, frame)) return false;
            frames.push_back(std::move(frame));
        }
    }
    if (frames.empty()) return false;
    object.root = new FrameRecord;
    FrameRecord* current = object.root;
    for (SurfaceFrame& s : frames) {
        current->name = s.name;
        current->base = s.base;
        current->mesh = s.mesh.release();
        current->mesh->chainedTransform = 1;
        current->mesh->textureCount = 1;
        current->mesh->materialSet = 1;
        current->child = new FrameRecord;
        current->child->parent = current;
        current = current->child;
    }
    return model::BuildFrameList(&object);
}

}  // namespace md3
}  // namespace

std::string MD3ModelFolder(const char* path) {
    if (!path || !*path) return {};
    const char* dot = std::strrchr(path + 1, '.');
    return dot ? std::string(path, dot) : std::string();
}

void FreeMD3() {
    md3::Conversion& s = md3::State();
    for (MD3Part& part : s.parts) part = MD3Part{};
    s.object.reset();
    s.lastShader.clear();
}

namespace {

bool ConvertParts(const MD3PartBytes parts[3], const std::string& folder, const ObjectHandOff& to) {
    if (to.block) to.block->clear();
    FreeMD3();
    ClearRefusal();
    md3::Conversion& s = md3::State();
    std::string damaged;  // the first part that does not read, and why
    for (int i = 0; i < 3; ++i) {
        vantor::platform::ReadFailure why = vantor::platform::ReadFailure::kNone;
        if (parts[i].data && !ReadMD3Part(parts[i].data, parts[i].size, s.parts[i], &why)) {
            s.parts[i] = MD3Part{};
            if (damaged.empty())
                damaged = std::string("its ") + md3::kPartFiles[i] + " is damaged (" +
                          vantor::platform::ReadFailureText(why) + ")";
        }
    }
    s.object = std::make_unique<ObjectRecord>();
    const bool ok = md3::BuildObject(folder, *s.object) && to.Take(*s.object);
    FreeMD3();
    if (!ok) {
        if (to.block) to.block->clear();
        Refuse(damaged.empty() ? "none of its lower.md3, upper.md3 and head.md3 holds a surface" : damaged);
    }
    return ok;
}

bool ConvertFolder(const char* path, const ObjectHandOff& to) {
    if (to.block) to.block->clear();
    if (!path || !GetD3DDevice()) return false;
    const std::string folder = MD3ModelFolder(path);
    std::vector<uint8_t> bytes[3];
    MD3PartBytes parts[3];
    for (int i = 0; i < 3; ++i) {
        const std::string name = folder + "/" + md3::kPartFiles[i];
        vantor::core::MediaFile file(name.c_str(), nullptr);
        if (!file.Read(kMaxObjectFileBytes)) continue;
        bytes[i] = file.Bytes();
        parts[i] = {bytes[i].data(), bytes[i].size()};
    }
    return ConvertParts(parts, folder, to);
}

}  // namespace

bool ConvertMD3Parts(const MD3PartBytes parts[3], const std::string& folder, std::vector<uint8_t>& block) {
    return ConvertParts(parts, folder, {&block, nullptr});
}

bool ConvertMD3Parts(const MD3PartBytes parts[3], const std::string& folder, std::unique_ptr<ObjectRecord>& object) {
    return ConvertParts(parts, folder, {nullptr, &object});
}

bool ConvertMD3(const char* path, std::vector<uint8_t>& block) { return ConvertFolder(path, {&block, nullptr}); }

bool ConvertMD3(const char* path, std::unique_ptr<ObjectRecord>& object) {
    return ConvertFolder(path, {nullptr, &object});
}

}  // namespace vantor::objects::formats
