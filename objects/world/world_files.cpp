// The stored world: the batched meshes as a native object file, one root frame each, and the
// companion file of nodes and areas beside it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "objects/formats/formats_limits.h"
#include "objects/formats/mesh_textures.h"
#include "objects/formats/model_files.h"
#include "objects/model/mesh_data.h"
#include "objects/model/model_limits.h"
#include "objects/render/buffers.h"
#include "objects/world/static_world.h"
#include "platform/base/byte_reader.h"
#include "platform/base/regular_file.h"
#include "platform/win32/paths.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/media_file.h"

namespace vantor::objects::world {

namespace model = vantor::objects::model;
using vantor::platform::ByteReader;

namespace {

// Writes the low byte first whatever the host's order: 0x01020304 becomes 04 03 02 01. Going
// through unsigned keeps the shifts plain for negative values, so -2 becomes FE FF FF FF.
void PutI32(std::vector<std::uint8_t>& out, std::int32_t v) {
    const auto u = std::uint32_t(v);
    for (int b = 0; b < 4; ++b) out.push_back(std::uint8_t(u >> (8 * b)));
}

void PutF32(std::vector<std::uint8_t>& out, float v) {
    // The bits are copied, not converted, so a value comes back exactly: 1.0f is stored as 00 00
    // 80 3F.
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    PutI32(out, std::int32_t(u));
}

void PutVector(std::vector<std::uint8_t>& out, const D3DXVECTOR3& v) {
    PutF32(out, v.x);
    PutF32(out, v.y);
    PutF32(out, v.z);
}

// A vector of the file; a NaN or infinite coordinate marks the reader failed.
struct VectorReader {
    ByteReader& r;
    // Once false it stays false, so a caller can read a run of vectors and ask Ok() once at the
    // end.
    bool finite = true;
    D3DXVECTOR3 operator()() {
        // Separate declarators are evaluated in order. Reading inside the braces of a call's
        // arguments would not promise x before y in every form.
        const float x = r.F32(), y = r.F32(), z = r.F32();
        finite = finite && std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
        return {x, y, z};
    }
    bool Ok() const { return finite && r.Ok(); }
};

// An error while looking counts as taken, so a name that can't be checked is never written to.
bool NameTaken(const char* path) {
    std::error_code error;
    return std::filesystem::exists(vantor::platform::ResolvePath(path), error) || error;
}

// A count read from the file: not negative, at most the most, and small enough for the
// records still to come.
bool ReadCount(ByteReader& r, std::size_t leastRecordBytes, int& count, long long most = kMaxCompanionRecords) {
    count = r.I32();
    // The sign is tested before the cast, as a negative count would turn into a huge unsigned one.
    // A count of 1000 with records of at least 4 bytes needs 4000 bytes still unread, which keeps
    // a damaged count from causing a large allocation.
    return r.Ok() && count >= 0 && r.CheckCount(std::uint64_t(count), std::uint64_t(most), leastRecordBytes);
}

// A build lays out no more areas than the root has cells, and every node takes an area.
long long RootCells(const int half[3]) {
    long long cells = 1;
    // Capping after each axis keeps the product from overflowing. An axis shorter than a cell
    // counts as one: quotients of 4, 0 and 4 give 4 * 1 * 4 = 16.
    for (int a = 0; a < 3; ++a) cells = std::min(cells * std::max(half[a] / int(kCellHalf), 1), kMaxCompanionRecords);
    return cells;
}

// Whether b lies across face f of a: touching it there and level with it on the other axes.
bool FaceNeighbours(const WorldArea& a, const WorldArea& b, int face) {
    for (int k = 0; k < 3; ++k) {
        const float s = float(kFaceStep[face][k]);
        // On the axes where the face's step is 0 the centres must agree; on its own axis they lie
        // both half sizes apart. With a at 0 and half sizes 10 and 5, a step of 1 expects b at 15.
        const float expected = Axis(a.centre, k) + s * (Axis(a.halfSize, k) + Axis(b.halfSize, k));
        if (std::fabs(Axis(b.centre, k) - expected) > kFaceMatchTolerance) return false;
    }
    return true;
}

// The companion file's contents before they replace the world's.
struct ParsedCompanion {
    int half[3] = {};
    std::vector<std::unique_ptr<WorldNode>> nodes;
    // Holds one entry more than the file's area count.
    std::vector<WorldArea> areas;
};

}  // namespace

// Swaps the extension of the file name for the companion's, or appends it where there is none. A
// dot in a folder name, as in "a.b\town", or at the start of the name is not an extension. The
// result is empty for a null path and for one too long before or after the change, so callers test
// for empty.
std::string CompanionPath(const char* objectFile) {
    if (!objectFile) return {};
    std::string path(objectFile);
    if (path.size() > kMaxWorldPathLength) return {};
    const std::size_t name = path.find_last_of("\\/");
    const std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && (name == std::string::npos || dot > name + 1) && dot != 0) path.resize(dot);
    path += kCompanionExtension;
    return path.size() > kMaxWorldPathLength ? std::string() : path;
}

// Writes the root's half sizes, then the nodes with their mesh lists and portals, then the areas
// with their links and triangles. ReadCompanionBytes reads the same fields in the same order with
// no tags between them, so a change here needs its match there.
void StaticWorld::WriteCompanionBytes(std::vector<std::uint8_t>& out) {
    out.clear();
    const D3DXVECTOR3 half = root_ ? root_->halfSize : D3DXVECTOR3(0, 0, 0);
    // The half sizes are stored as whole numbers, the fraction dropped: 512.7 is written as 512.
    PutI32(out, std::int32_t(half.x));
    PutI32(out, std::int32_t(half.y));
    PutI32(out, std::int32_t(half.z));
    PutI32(out, std::int32_t(nodes_.size()));
    for (const auto& node : nodes_) {
        PutVector(out, node->minimum);
        PutVector(out, node->maximum);
        PutVector(out, node->centre);
        for (const auto& list : node->meshLists) {
            PutI32(out, std::int32_t(list.size()));
            // Meshes are stored as numbers, which the reader looks up in flatView_. They hold only
            // while the object file keeps its meshes in that same order.
            for (const MeshHolder* h : list) PutI32(out, MeshIndex(h->mesh));
        }
        PutI32(out, std::int32_t(node->portals.size()));
        for (const auto& p : node->portals) {
            PutI32(out, p->target);
            PutI32(out, p->facing);
            PutI32(out, p->value);
            for (const D3DXVECTOR3* v : {&p->minimum, &p->maximum, &p->centre, &p->halfSize}) PutVector(out, *v);
            for (const D3DXVECTOR3& c : p->corners) PutVector(out, c);
        }
    }
    // The count comes from areaCount_, not from the vector's size, which is one larger after a
    // load.
    PutI32(out, areaCount_);
    for (int a = 0; a < areaCount_; ++a) {
        const WorldArea& area = areas_[std::size_t(a)];
        PutVector(out, area.centre);
        PutVector(out, area.halfSize);
        // No neighbour and the first area are both written as 0; the reader tells them apart by
        // position.
        for (const WorldArea* n : area.neighbours) PutI32(out, n ? AreaIndex(n) : 0);
        PutI32(out, std::int32_t(area.triangles.size()));
        for (const WorldTriangle& t : area.triangles) {
            for (const D3DXVECTOR3& c : t.corners) PutVector(out, c);
            PutI32(out, t.value);
        }
    }
}

bool StaticWorld::WriteCompanionFile(const char* path) {
    if (!path || NameTaken(path)) return false;
    std::vector<std::uint8_t> bytes;
    WriteCompanionBytes(bytes);
    const std::string linuxPath = vantor::platform::ResolvePathForCreate(path);
    // The "x" mode refuses an existing file, so one created since the check above is not
    // overwritten.
    FILE* f = vantor::platform::OpenRegularFile(linuxPath, "wbx");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first in the test so that it also runs after a short write. Buffered bytes
    // may reach the disk only here, so its failure counts as a failed write, and the partial file
    // is removed.
    if (std::fclose(f) != 0 || !written) {
        std::remove(linuxPath.c_str());
        return false;
    }
    return true;
}

// Parses into a local companion first, so data refused during parsing leaves the world as it was.
// flatView_ must already hold the loaded meshes, because the mesh numbers are checked against it
// and resolved through it.
bool StaticWorld::ReadCompanionBytes(const std::uint8_t* data, std::size_t size) {
    ByteReader r(data, size);
    VectorReader ReadVector{r};
    ParsedCompanion in;
    for (int& h : in.half) {
        h = r.I32();
        if (h < 0 || h > kMaxCompanionRootHalf) return false;
    }
    // The same limit serves the node count and the area count.
    const long long cells = RootCells(in.half);
    int nodeCount = 0;
    if (!ReadCount(r, kCompanionNodeLeastBytes, nodeCount, cells)) return false;
    const auto meshCount = std::int64_t(flatView_.size());
    for (int n = 0; n < nodeCount; ++n) {
        auto node = std::make_unique<WorldNode>();
        node->minimum = ReadVector();
        node->maximum = ReadVector();
        node->centre = ReadVector();
        if (!ReadVector.Ok()) return false;
        for (int list = 0; list < kCompanionMeshListCount; ++list) {
            int entries = 0;
            if (!ReadCount(r, 4, entries)) return false;
            for (int e = 0; e < entries; ++e) {
                const std::int32_t index = r.I32();
                // The number is checked before it is used as an index; with no meshes loaded every
                // entry is refused.
                if (!r.Ok() || index < 0 || index >= meshCount) return false;
                auto holder = std::make_unique<MeshHolder>();
                holder->mesh = flatView_[std::size_t(index)];
                // The list keeps a plain pointer while node->holders owns the holder. The pointer
                // is taken before the move and stays good, since moving a unique_ptr does not move
                // its object. Each entry gets its own holder, even when a mesh is listed twice.
                node->meshLists[list].push_back(holder.get());
                node->holders.push_back(std::move(holder));
            }
        }
        if (!ReadCount(r, kCompanionPortalBytes, node->portalCount)) return false;
        for (int p = 0; p < node->portalCount; ++p) {
            auto portal = std::make_unique<WorldPortal>();
            portal->target = r.I32();
            portal->facing = r.I32();
            portal->value = r.I32();
            for (D3DXVECTOR3* v : {&portal->minimum, &portal->maximum, &portal->centre, &portal->halfSize})
                *v = ReadVector();
            for (D3DXVECTOR3& c : portal->corners) c = ReadVector();
            // The target is compared with the full node count, not with the nodes read so far,
            // because a portal may lead to a node further on in the file.
            if (!ReadVector.Ok() || portal->target < 0 || portal->target >= nodeCount || portal->facing < 0 ||
                portal->facing >= kFaceCount)
                return false;
            node->portals.push_back(std::move(portal));
        }
        in.nodes.push_back(std::move(node));
    }
    int areaCount = 0;
    if (!ReadCount(r, kCompanionAreaLeastBytes, areaCount, cells)) return false;
    // Sized once, before any address is taken, so the neighbour pointers set below are not broken
    // by growth. The link check accepts an index equal to areaCount, which lands on the extra
    // entry.
    in.areas.resize(std::size_t(areaCount) + 1);
    // One number for each area and face: face 3 of area 2 is at 2 * kFaceCount + 3. They become
    // pointers only once the whole file has been accepted.
    std::vector<std::int32_t> links(std::size_t(areaCount) * kFaceCount);
    for (int a = 0; a < areaCount; ++a) {
        WorldArea& area = in.areas[std::size_t(a)];
        area.centre = ReadVector();
        area.halfSize = ReadVector();
        if (!ReadVector.Ok()) return false;
        for (int f = 0; f < kFaceCount; ++f) {
            const std::int32_t index = r.I32();
            if (!r.Ok() || index < 0 || index > areaCount) return false;
            links[std::size_t(a) * kFaceCount + std::size_t(f)] = index;
        }
        int triangles = 0;
        if (!ReadCount(r, kCompanionTriangleBytes, triangles)) return false;
        area.triangles.resize(std::size_t(triangles));
        for (WorldTriangle& t : area.triangles) {
            for (D3DXVECTOR3& c : t.corners) c = ReadVector();
            t.value = r.I32();
        }
        // One check covers all the triangles, since the loop is already bounded by the bytes that
        // were left.
        if (!ReadVector.Ok()) return false;
    }
    // Bytes left over after the last area refuse the file just as missing ones do.
    if (!r.Ok() || !r.AtEnd()) return false;
    // Index 0 stands both for the first area and for no neighbour: it links the first area
    // only where that area is the one across the face.
    for (int a = 0; a < areaCount; ++a) {
        WorldArea& area = in.areas[std::size_t(a)];
        for (int f = 0; f < kFaceCount; ++f) {
            const std::int32_t index = links[std::size_t(a) * kFaceCount + std::size_t(f)];
            // The first area can't be its own neighbour, so a 0 in its links always means none.
            if (index != 0 || (a != 0 && FaceNeighbours(area, in.areas[0], f)))
                area.neighbours[f] = &in.areas[std::size_t(index)];
        }
    }

    // Everything read: the world takes it.
    root_.reset();
    // The old root is already gone here, so a failure no longer leaves the world untouched; Load
    // answers it by clearing the rest.
    if (!MakeRootArea(float(in.half[0]), float(in.half[1]), float(in.half[2]))) return false;
    // The companion holds nothing of the cell grid, so what an earlier build left there is
    // emptied.
    cellGrid_.clear();
    cellDrawn_.clear();
    cellCount_ = 0;
    std::fill(std::begin(cells_), std::end(cells_), 0);
    nodes_ = std::move(in.nodes);
    areas_ = std::move(in.areas);  // the vector's buffer moves, so the neighbour links hold
    // Set from the file's count, as the vector also holds the extra entry.
    areaCount_ = areaCount;
    statistics_.nodeCount = int(nodes_.size());
    return true;
}

bool StaticWorld::ReadCompanionFile(const char* path) {
    if (!path) return false;
    std::vector<std::uint8_t> bytes;
    // The size limit applies before any parsing, and a file that can't be read leaves the world
    // unchanged.
    if (!vantor::platform::ReadWholeFile(vantor::platform::ResolvePath(path), kMaxCompanionFileBytes, bytes))
        return false;
    return ReadCompanionBytes(bytes.data(), bytes.size());
}

// Writes the object file first and the companion second, and takes the object file away again if
// the companion fails. The meshes are only lent to a temporary object for the writing and stay the
// world's own.
bool StaticWorld::Save(const char* objectFile) {
    const std::string companion = CompanionPath(objectFile);
    if (companion.empty() || std::strlen(objectFile) > kMaxWorldPathLength) return false;
    // Both names are checked before either file is written, so the pair is whole or absent.
    if (NameTaken(objectFile) || NameTaken(companion.c_str())) {
        ReportRuntimeError(formats::kErrorFileExists);
        return false;
    }
    // A loaded world has no area mesh lists to batch again: its batches are saved as read.
    if (!loaded_) {
        // This has to come before the frames are linked, as the refilled flatView_ sets both the
        // order of meshes in the object file and the meshes that get written.
        FillNodeMeshLists();
        RefillFlatMeshes();
    }
    ObjectRecord temporary;
    // Points at the place where the next frame belongs, first the root and then the last frame's
    // sibling. This keeps the frames in flatView_ order, and an empty view leaves the root null.
    FrameRecord** link = &temporary.root;
    for (MeshRecord* mesh : flatView_) {
        *link = new FrameRecord();
        (*link)->mesh = mesh;
        temporary.frameList.push_back(*link);
        link = &(*link)->sibling;
    }
    temporary.frameCount = int(temporary.frameList.size());
    const bool objectWritten = formats::SaveObjectFile(objectFile, temporary);
    // The frames let go of their meshes before the temporary object ends, whether or not the write
    // succeeded, so its end can't touch meshes the world still uses.
    ForEachFrame(temporary.root, [](FrameRecord* f) { f->mesh = nullptr; });
    // Meshes of the first two lists go back into the render buffers before the result is looked
    // at, so a failed save still leaves the world ready to draw.
    for (const auto& node : nodes_)
        for (int list = 0; list < 2; ++list)
            for (MeshHolder* h : node->meshLists[list]) render::AddMeshToBuffers(h->mesh, true);
    for (MeshRecord* mesh : flatView_) model::ComputeMeshBounds(mesh);
    if (!objectWritten) return false;
    if (!WriteCompanionFile(companion.c_str())) {
        std::remove(vantor::platform::ResolvePath(objectFile).c_str());
        return false;
    }
    return true;
}

// Loads the meshes first, because the companion names them by their position in flatView_.
// Textures and effects follow, then nodes and areas, and last the buffers.
bool StaticWorld::Load(const char* objectFile, int imageLoadMode, const vantor::core::ImageLinks& images,
                       bool (*attachEffect)(MeshRecord* mesh, int loadTextures)) {
    statistics_.nodeCount = 0;
    statistics_.cameraNode = 0;
    const std::string companion = CompanionPath(objectFile);
    vantor::core::MediaFile file(objectFile, ::GetCoreRecord());
    std::unique_ptr<ObjectRecord> object;
    if (!formats::LoadObjectByExtension(file, object)) return false;
    flatMeshes_.clear();
    flatView_.clear();
    for (FrameRecord* f = object->root; f; f = f->sibling) {
        // Frames without a mesh take no number: of three frames where the second is empty, the
        // meshes become 0 and 1. Only the root and its siblings are visited, which is the shape
        // Save writes.
        if (!f->mesh) continue;
        // The object's own list must forget the mesh too, as flatMeshes_ takes it over and the
        // object is destroyed right after the loop.
        std::replace(object->meshList.begin(), object->meshList.end(), f->mesh, static_cast<MeshRecord*>(nullptr));
        flatMeshes_.emplace_back(f->mesh);
        flatView_.push_back(f->mesh);
        f->mesh = nullptr;
    }
    object.reset();
    for (MeshRecord* mesh : flatView_) {
        model::ComputeMeshBounds(mesh);
        formats::LoadMeshTextures(images, mesh, std::string(), 2, imageLoadMode, kLightMapPrefix);
        // The callback may be null; its result is not used, so an effect that fails to attach does
        // not stop the load.
        if (mesh->usesShader && attachEffect) attachEffect(mesh, 0);
    }
    // Meshes without their nodes and areas are no world: a missing or refused companion file
    // leaves the world as a failed object file does.
    if (companion.empty() || !ReadCompanionFile(companion.c_str())) {
        // A missing companion, or a path too long to have one, is reported as not found; one that
        // exists but was refused is reported as an object that could not be made.
        ReportRuntimeError(companion.empty() || !NameTaken(companion.c_str()) ? formats::kErrorFileNotFound
                                                                              : model::kErrorObjectNotMade);
        // The plain pointers go before the meshes they point to.
        flatView_.clear();
        flatMeshes_.clear();
        nodes_.clear();
        areas_.clear();
        areaCount_ = 0;
        root_.reset();
        return false;
    }
    // Tells Save to write the batches as they are instead of filling them again.
    loaded_ = 1;
    // The file stores only the corners and a value for each triangle, so the boxes are worked out
    // again here.
    ComputeTriangleBoxes();
    for (const auto& node : nodes_)
        for (int list = 0; list < 2; ++list)
            for (MeshHolder* h : node->meshLists[list]) render::AddMeshToBuffers(h->mesh, true);
    return true;
}

}  // namespace vantor::objects::world
