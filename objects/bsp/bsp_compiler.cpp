// The compiler driver: engine meshes in, stages run, triangles out; and union, difference and
// clip on top of it.
#include "objects/bsp/bsp_compiler.h"

#include <algorithm>

#include <cstring>

#include "objects/bsp/csg_mesh.h"
#include "objects/geometry/d3dx_mesh_conversion.h"
#include "objects/model/mesh_data.h"
#include "objects/model/mesh_services.h"

namespace vantor::objects::bsp {

namespace model = vantor::objects::model;

namespace {

// Where each block of the 26 statistics starts, and its size: the compile block, then
// stages 1 to 6.
constexpr int kStatisticsStart[7] = {0, 4, 8, 11, 16, 18, 22};
// Each start is the sum of the sizes before it: stage 3 begins at 4 + 4 + 3 = 11, and the last
// block ends at 22 + 4 = 26, the length of statistics_. A changed size has to move every later
// start with it.
constexpr int kStatisticsSize[7] = {4, 4, 3, 5, 2, 4, 4};

// The output is collected here, once for every compiler, then copied out at its size.
std::vector<cVertex>& Scratch() {
    // Being static, the vector keeps its capacity when GetTriangles clears it, so a later compile
    // seldom has to grow it again.
    static std::vector<cVertex> scratch;
    return scratch;
}

}  // namespace

// The type alone decides how many bytes are read, so the block must be at least as large as the
// member it is copied into. A null block changes nothing. New options count from the next Compile.
void cCompiler::SetOptions(int type, const void* block) {
    if (!block) return;
    switch (type) {
        case 0: std::memcpy(&hsrOptions_, block, sizeof hsrOptions_); break;
        case 1: std::memcpy(&stageTwo_, block, sizeof stageTwo_); break;
        case 2: std::memcpy(&treeOptions_, block, sizeof treeOptions_); break;
        // stageFour_ and stageFive_ are arrays, so sizeof gives the whole block here: 2 and 3
        // bytes.
        case 3: std::memcpy(stageFour_, block, sizeof stageFour_); break;
        case 4: std::memcpy(stageFive_, block, sizeof stageFive_); break;
        case 5: std::memcpy(&stageSix_, block, sizeof stageSix_); break;
        default: break;
    }
}

// The mirror of SetOptions: the caller's block must have room for the whole member of that type,
// and an unknown type leaves it unwritten.
void cCompiler::GetOptions(int type, void* block) const {
    if (!block) return;
    switch (type) {
        case 0: std::memcpy(block, &hsrOptions_, sizeof hsrOptions_); break;
        case 1: std::memcpy(block, &stageTwo_, sizeof stageTwo_); break;
        case 2: std::memcpy(block, &treeOptions_, sizeof treeOptions_); break;
        case 3: std::memcpy(block, stageFour_, sizeof stageFour_); break;
        case 4: std::memcpy(block, stageFive_, sizeof stageFive_); break;
        case 5: std::memcpy(block, &stageSix_, sizeof stageSix_); break;
        default: break;
    }
}

// The type is shifted by one to reach the tables, so type 2 reads entry 3: five ints from position
// 11, the block the tree stage fills. The caller's array must hold that many.
void cCompiler::GetStatistics(int type, int* out) const {
    if (!out || type < -1 || type > 5) return;
    std::memcpy(out, statistics_ + kStatisticsStart[type + 1], sizeof(int) * std::size_t(kStatisticsSize[type + 1]));
}

// Zeroes one block and returns a pointer into statistics_, which a stage then counts into
// directly. Only that block is cleared, so a stage that does not run keeps the figures of its last
// run.
int* cCompiler::StageStatistics(int stage) {
    int* block = statistics_ + kStatisticsStart[stage];
    std::fill(block, block + kStatisticsSize[stage], 0);
    return block;
}

// Checks and converts the engine mesh, then copies its triangles into a new cMesh, which joins
// meshes_ only when every step has succeeded. Conversions are made on the caller's record itself.
// Only B is turned into a list here; Compile has already refused an A that is not one.
bool cCompiler::AddEngineMesh(MeshRecord* mesh, bool isB) {
    if (mesh->fvf != kCompilerFvf) geometry::ConvertMeshFvf(mesh, kCompilerFvf);
    // A strip or fan read as a list would make faces of unrelated corners.
    if (isB && mesh->primitiveType != D3DPT_TRIANGLELIST) model::ConvertToTriangleList(mesh);
    // A conversion that failed leaves the old layout: reading it as 0x112 would misread.
    if (mesh->fvf != kCompilerFvf || mesh->stride != int(sizeof(cVertex)) ||
        mesh->primitiveType != D3DPT_TRIANGLELIST || mesh->vertexCount < 0 ||
        mesh->vertexData.size() < std::size_t(mesh->vertexCount) * sizeof(cVertex)) {
        return false;
    }
    // A mesh without indices is read in vertex order.
    const bool indexed = mesh->indexCount > 0;
    // The division by 3 below drops leftover corners: 8 corners give 2 triangles.
    const int corners = indexed ? mesh->indexCount : mesh->vertexCount;
    if (indexed && mesh->indexData.size() < std::size_t(mesh->indexCount)) return false;
    std::unique_ptr<cMesh> faces = Allocate<cMesh>();
    if (!faces) return false;
    const int triangles = corners / 3;
    // AddFaces refuses a count of 0, so a mesh without triangles skips the call and is added as an
    // empty mesh instead of failing.
    if (triangles > 0 && faces->AddFaces(triangles) < 0) return false;
    const auto* vertices = reinterpret_cast<const cVertex*>(mesh->vertexData.data());
    int kept = 0;
    for (int k = 0; k < triangles; ++k) {
        auto* face = static_cast<cFace*>(faces->polygons[std::size_t(kept)].get());
        // A dropped triangle leaves its face in place for the next one to overwrite.
        // SetVertexCount appends, so calling it again on that face would give it six corners.
        if (face->vertices.empty() && face->SetVertexCount(3) < 0) return false;
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t index = indexed ? mesh->indexData[std::size_t(k * 3 + c)] : std::uint32_t(k * 3 + c);
            // One index past the vertices refuses the whole mesh, before the copy below can read
            // outside the vertex data.
            if (index >= std::uint32_t(mesh->vertexCount)) return false;
            std::memcpy(&face->vertices[std::size_t(c)], vertices + index, sizeof(cVertex));
        }
        // The cross product's length is the product of both edge lengths and the sine of their
        // angle, so the test below bounds that sine. A triangle ten times larger has both sides of
        // the comparison a hundred times larger. The separate test for a length above 0 drops
        // edges of zero length, where both sides would be 0.
        const cVector3& p0 = face->vertices[0].position;
        const cVector3 e1 = face->vertices[1].position - p0, e2 = face->vertices[2].position - p0;
        const cVector3 cross = Cross(e1, e2);
        const float length = cross.Length();
        // A triangle without area has no plane: as a splitter it would hold every face. Its
        // area is judged against its own edges, so a small triangle keeps its plane as a large
        // one of its shape does.
        if (length > 0 && length >= kNormalizeShortest * e1.Length() * e2.Length()) {
            // Divided directly, because Normalize would leave the cross product of a very small
            // triangle at its own length.
            face->normal = cross / length;
            ++kept;
        }
    }
    // Kept faces were packed to the front, so this cuts off the unused ones: 10 triangles with 2
    // flat ones leave 8.
    faces->polygons.resize(std::size_t(kept));
    try {
        meshes_.push_back(std::move(faces));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The meshes are appended to meshes_, where an earlier run may have left empty slots; this is why
// the loops over it skip null entries. When a stage fails, Stage() still gives the number of that
// stage.
bool cCompiler::Compile(MeshRecord* a, const D3DXMATRIX&, MeshRecord* b, const D3DXMATRIX&) {
    if (!a || a->primitiveType != D3DPT_TRIANGLELIST) return false;
    if (!AddEngineMesh(a, false)) return false;
    if (b && !AddEngineMesh(b, true)) return false;
    // The first two totals are meshes and faces, counted after flat triangles were dropped and
    // before any stage changes them.
    int* totals = StageStatistics(0);
    for (const auto& m : meshes_) {
        if (!m) continue;
        ++totals[0];
        totals[1] += m->PolygonCount();
    }
    busy_ = 1;
    // A stage that fails ends the compile: what follows would build on a partial result.
    bool ok = true;
    if (ok && hsrOptions_) {
        stage_ = 1;
        ok = RunHsrStage();
    }
    if (ok && stageTwo_.enabled) stage_ = 2;
    if (ok && treeOptions_.enabled) {
        stage_ = 3;
        ok = RunBspStage();
    }
    if (ok && stageFour_[0]) stage_ = 4;
    if (ok && stageFive_[0]) stage_ = 5;
    if (ok && stageSix_) stage_ = 6;
    busy_ = 0;
    return ok;
}

// Replaces the meshes by the single mesh that cProcessHSR makes of them. With fewer than two
// meshes there is nothing to combine, so the stage succeeds and leaves them alone.
bool cCompiler::RunHsrStage() {
    int* statistics = StageStatistics(1);
    cProcessHSR hsr;
    hsr.SetEnabled(hsrOptions_);
    hsr.SetOwner(this);
    hsr.SetStatistics(statistics);
    // Each face the union keeps is a triangle of the output or more.
    if (outputLimited_) hsr.SetKeptLimit(outputLimit_ / 3);
    int nonEmpty = 0;
    for (const auto& m : meshes_) nonEmpty += m != nullptr;
    if (nonEmpty <= 1) return true;
    for (const auto& m : meshes_) {
        if (m && !hsr.AddMesh(m.get())) return false;
    }
    // Only kClipPastLimit marks the compile as overflowed, which lets a caller tell a result that
    // is too large from other failures.
    if (const int result = hsr.Process(); result != 0) {
        overflowed_ = result == kClipPastLimit;
        return false;
    }
    std::unique_ptr<cMesh> result = hsr.TakeResult();
    // No result from a successful pass means the input meshes stay and go on to the tree as they
    // are.
    if (!result) return true;
    // Both operands are dropped and the combined mesh takes the first slot, so the tree stage
    // reads its faces alone. Keeping the operands would put their surfaces into the tree a second
    // time.
    for (auto& m : meshes_) m.reset();
    meshes_.front() = std::move(result);
    return true;
}

// Builds a fresh tree from the faces of every mesh that has some. The meshes are released only
// once the tree has compiled; after a failure they stay in meshes_.
bool cCompiler::RunBspStage() {
    tree_.reset();
    tree_ = Allocate<cBSPTree>();
    if (!tree_) return false;
    tree_->SetOptions(treeOptions_);
    tree_->SetOwner(this);
    tree_->SetStatistics(StageStatistics(3));
    for (const auto& m : meshes_) {
        if (!m || m->PolygonCount() == 0) continue;
        std::vector<const cPolygon*> list;
        try {
            for (const auto& p : m->polygons) list.push_back(p.get());
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (tree_->AddPolygons(list.data(), int(list.size()), true) != 0) return false;
    }
    if (treeOptions_.enclosingBox && tree_->ExtraPass(true) != 0) return false;
    if (tree_->Compile() != 0) return false;
    for (auto& m : meshes_) m.reset();
    return true;
}

// Turns the tree's faces into triangles. The leaf walk emits only faces that some leaf lists, as
// the union needs; the plain walk takes every face not marked deleted, as difference and clip do
// after ClipAgainst. The overflow mark is reset here, so a mark set by an earlier step must be
// read before this call.
bool cCompiler::GetTriangles(bool fromLeaves) {
    overflowed_ = false;
    if (!tree_) return true;
    std::vector<cVertex>& scratch = Scratch();
    scratch.clear();
    bool fits = true;
    // A face of n corners becomes a fan of n - 2 triangles around its first corner, so a pentagon
    // adds 9 vertices. The fan covers the face only when the face is convex.
    auto add = [&](const cBSPFace& f) {
        const int n = f.VertexCount();
        if (n < 3) return;
        // A face goes in whole or not at all. With a limit of 65,535 and 65,529 vertices gathered,
        // a quad's 6 still fit exactly; with 65,532 they do not, and the gathering fails.
        if (scratch.size() + std::size_t(n - 2) * 3 > std::size_t(outputLimit_)) {
            fits = false;
            overflowed_ = true;
            return;
        }
        for (int k = 1; k + 1 < n; ++k) {
            scratch.push_back(f.vertices[0]);
            scratch.push_back(f.vertices[std::size_t(k)]);
            scratch.push_back(f.vertices[std::size_t(k + 1)]);
        }
    };
    try {
        if (fromLeaves) {
            // A face whose pieces reached two leaves is still one face of the surface.
            std::vector<std::uint8_t> emitted(std::size_t(tree_->FaceCount()), 0);
            for (int l = 0; l < tree_->LeafCount() && fits; ++l) {
                const cBSPLeaf* leaf = tree_->Leaf(l);
                if (!leaf) continue;
                for (int index : leaf->faceIndexes) {
                    const cBSPFace* f = tree_->Face(index);
                    if (!f || emitted[std::size_t(index)]) continue;
                    emitted[std::size_t(index)] = 1;
                    add(*f);
                }
            }
        } else {
            for (int i = 0; i < tree_->FaceCount() && fits; ++i) {
                const cBSPFace* f = tree_->Face(i);
                if (f && !f->deleted) add(*f);
            }
        }
        // Cleared before the check, so a result that does not fit leaves no triangles of an
        // earlier call behind.
        output_.clear();
        if (!fits) return false;
        output_.assign(scratch.begin(), scratch.end());
    } catch (const std::bad_alloc&) {
        output_.clear();
        return false;
    }
    return true;
}

// Runs the other tree over this compiler's tree; GetTriangles then reads what remains. The one
// flag is passed for both flag parameters of ClipTree. Kept() is only filled when a limit is given
// and is 0 otherwise.
bool cCompiler::ClipAgainst(cBSPTree* otherTree, bool flag, int keptLimit) {
    kept_ = 0;
    if (!tree_ || !otherTree) return false;
    const int result = otherTree->ClipTree(tree_.get(), flag, flag, 0, nullptr, keptLimit,
                                           keptLimit >= 0 ? &kept_ : nullptr);
    if (result == kClipPastLimit) overflowed_ = true;
    return result == 0;
}

// Drops the meshes, tree and output but leaves options and statistics alone. Clearing a vector
// keeps its memory, so the output, which may be large, is also asked to shrink.
void cCompiler::Release() {
    meshes_.clear();
    textures_.clear();
    materials_.clear();
    tree_.reset();
    output_.clear();
    output_.shrink_to_fit();
}

namespace {

// A mesh's way into world space and back: positions by the matrix, normals by its inverse
// transpose; refused for a singular matrix.
struct Placement {
    // For a matrix that doubles x, positions go out with x times 2 and normals with x times 0.5;
    // on the way back positions take 0.5 and normals 2. Plain scaling of the normals would tilt
    // them off the surface.
    D3DXMATRIX world, inverse, normalsOut, normalsBack;
    // Must succeed for both operands before either is moved, because a mesh moved by a singular
    // matrix could not be put back.
    bool Make(const D3DXMATRIX& m) {
        world = m;
        if (!D3DXMatrixInverse(&inverse, nullptr, &m)) return false;
        D3DXMatrixTranspose(&normalsOut, &inverse);
        D3DXMatrixTranspose(&normalsBack, &m);
        return true;
    }
};

// The bounds are recomputed because Overlap and OperandSize read them and need both meshes in
// world space. A null mesh is passed over, which lets a union run without B.
void Place(MeshRecord* mesh, const D3DXMATRIX& positions, const D3DXMATRIX& normals) {
    if (!mesh) return;
    TransformMeshPositions(mesh, positions);
    TransformMeshNormals(mesh, normals);
    model::ComputeMeshBounds(mesh);
}

// Sets every option block, since the defaults have stages switched on that these operations do not
// use. Stages 2, 4 and 5 are off, hidden-surface removal and stage 6 follow the arguments, and the
// tree keeps its default options except for the mode.
void Configure(cCompiler& c, bool hsr, bool last) {
    const std::uint8_t on = hsr ? 1 : 0, off = 0, six = last ? 1 : 0;
    c.SetOptions(0, &on);
    StageTwoOptions two;
    two.enabled = 0;
    c.SetOptions(1, &two);
    BspTreeOptions tree;
    tree.mode = 0;
    c.SetOptions(2, &tree);
    const std::uint8_t four[2] = {0, 1}, five[3] = {0, 0, 2};
    c.SetOptions(3, four);
    c.SetOptions(4, five);
    c.SetOptions(5, last ? &six : &off);
}

// Boxes that touch, or lie no further apart than the margin on each axis, count as overlapping.
// Both bounds must be in the same space, so Place has to run first.
bool Overlap(const MeshRecord& a, const MeshRecord& b) {
    const float m = kOverlapMargin;
    const D3DXVECTOR3 &al = a.bounds.minimum, &ah = a.bounds.maximum, &bl = b.bounds.minimum, &bh = b.bounds.maximum;
    return bl.x <= ah.x + m && bh.x >= al.x - m && bl.y <= ah.y + m && bh.y >= al.y - m && bl.z <= ah.z + m &&
           bh.z >= al.z - m;
}

// Kept outside the compilers because these are gone when the caller asks. Each operation clears it
// at its start; CsgMergeOutput only ever sets it.
thread_local bool resultTooLarge = false;

// The size the tolerances of one operation follow: the largest extent of both meshes.
float OperandSize(const MeshRecord& a, const MeshRecord* b) {
    // With A from 0 to 10 and B from 8 to 30 on x, the extent on x is 30: the box around both is
    // measured, not the larger mesh.
    D3DXVECTOR3 lo = a.bounds.minimum, hi = a.bounds.maximum;
    if (b) {
        D3DXVec3Minimize(&lo, &lo, &b->bounds.minimum);
        D3DXVec3Maximize(&hi, &hi, &b->bounds.maximum);
    }
    return std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
}

// The corners of meshes the compiler has read (0x112 vertices), for CloseSurface to keep.
std::vector<cVector3> CornersOf(std::initializer_list<const MeshRecord*> meshes) {
    // Positions are copied as they stand, so this must run after Compile has converted the
    // vertices and before Place takes the meshes out of world space. A mesh in another layout is
    // skipped.
    std::vector<cVector3> out;
    for (const MeshRecord* m : meshes) {
        if (!m || m->fvf != kCompilerFvf || m->stride != int(sizeof(cVertex)) || m->vertexCount <= 0 ||
            m->vertexData.size() < std::size_t(m->vertexCount) * sizeof(cVertex)) {
            continue;
        }
        const auto* v = reinterpret_cast<const cVertex*>(m->vertexData.data());
        for (int k = 0; k < m->vertexCount; ++k) out.push_back(v[k].position);
    }
    return out;
}

enum class Cut { kDifference, kClip };

// Each operand gets a compiler and tree of its own, and each tree clips the other's faces. The
// surviving triangles are merged into A while it is in world space; placing A back then carries
// the result into A's own space.
bool DifferenceOrClip(Cut cut, MeshRecord* a, const D3DXMATRIX& worldA, MeshRecord* b, const D3DXMATRIX& worldB) {
    resultTooLarge = false;
    if (!a || !b) return false;
    Placement pa, pb;
    if (!pa.Make(worldA) || !pb.Make(worldB)) return false;
    Place(a, pa.world, pa.normalsOut);
    Place(b, pb.world, pb.normalsOut);
    // Stays true when the boxes do not overlap: nothing is cut, and A keeps its shape.
    bool ok = true;
    if (Overlap(*a, *b)) {
        // Created before either compile and alive until the merge is done, so both trees, the
        // clips and the welding judge distances by the same tolerance.
        const ToleranceScope tolerance(OperandSize(*a, b));
        cCompiler first, second;
        Configure(first, false, false);
        Configure(second, false, false);
        // No result past the index limit: the outputs stop there.
        first.SetOutputLimit(model::kMaxIndices16);
        second.SetOutputLimit(model::kMaxIndices16);
        ok = first.Compile(a, worldA, nullptr, worldB) && second.Compile(b, worldB, nullptr, worldA);
        // Both clips share the triangles a mesh holds, and stop as soon as they pass them.
        const int most = model::kMaxIndices16 / 3;
        std::vector<cVector3> corners;
        try {
            if (ok) corners = CornersOf({a, b});
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        if (ok && cut == Cut::kDifference) {
            // The order matters: the second clip's limit needs the first one's Kept(), and a clip
            // that overflows must end the chain before GetTriangles resets its mark. B's remaining
            // faces become the walls of the hole, turned over in CsgMergeOutput.
            ok = first.ClipAgainst(second.Tree(), true, most) &&
                 second.ClipAgainst(first.Tree(), false, most - first.Kept()) && first.GetTriangles(false) &&
                 second.GetTriangles(false) && CsgMergeOutput(&first, &second, a, true, &corners);
        } else if (ok) {
            // The second compiler only lends its tree. Its triangles are never gathered, so its
            // output is empty, the merge adds nothing of B, and the cut stays open.
            ok = first.ClipAgainst(second.Tree(), true, most) && first.GetTriangles(false) &&
                 CsgMergeOutput(&first, &second, a, false, &corners);
        }
        // The old value is kept in the expression because CsgMergeOutput may already have set it
        // for a surface that grew too large after both clips fitted.
        resultTooLarge = resultTooLarge || first.Overflowed() || second.Overflowed();
    }
    // Reached after success and failure alike, so neither mesh is left in world space.
    Place(a, pa.inverse, pa.normalsBack);
    Place(b, pb.inverse, pb.normalsBack);
    model::GenerateMeshNormals(a);
    model::GenerateMeshNormals(b);
    return ok;
}

}  // namespace

bool CsgResultTooLarge() { return resultTooLarge; }

// One compiler takes both meshes: the hidden-surface stage combines them and the tree hands out
// the faces its leaves hold. There is no overlap test, because two separate meshes must still be
// joined into one. Without B, A alone goes through the same steps.
bool CsgUnion(MeshRecord* a, const D3DXMATRIX& worldA, MeshRecord* b, const D3DXMATRIX& worldB) {
    resultTooLarge = false;
    if (!a) return false;
    Placement pa, pb;
    if (!pa.Make(worldA) || !pb.Make(worldB)) return false;
    Place(a, pa.world, pa.normalsOut);
    Place(b, pb.world, pb.normalsOut);
    bool ok = false;
    {
        const ToleranceScope tolerance(OperandSize(*a, b));
        cCompiler compiler;
        Configure(compiler, true, true);
        compiler.SetOutputLimit(model::kMaxIndices16);
        std::vector<cVertex> surface;
        ok = compiler.Compile(a, worldA, b, worldB) && compiler.GetTriangles(true);
        // Read before the surface is closed; when Compile overflowed, GetTriangles was not called
        // and the mark is still there.
        resultTooLarge = compiler.Overflowed();
        if (ok) {
            try {
                surface = compiler.Output();
            } catch (const std::bad_alloc&) {
                ok = false;
            }
        }
        std::vector<cVector3> corners;
        try {
            if (ok) corners = CornersOf({a, b});
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        // The welding distance is a multiple of the current plane tolerance, so this has to stay
        // inside the tolerance scope. A is rebuilt last, after everything else has succeeded.
        ok = ok && CloseSurface(surface, kWeldPlaneEpsilons * PlaneEpsilon(), true, &corners) &&
             RebuildMeshFromTriangles(a, surface);
    }
    Place(a, pa.inverse, pa.normalsBack);
    Place(b, pb.inverse, pb.normalsBack);
    return ok;
}

bool CsgDifference(MeshRecord* a, const D3DXMATRIX& worldA, MeshRecord* b, const D3DXMATRIX& worldB) {
    return DifferenceOrClip(Cut::kDifference, a, worldA, b, worldB);
}

bool CsgClip(MeshRecord* a, const D3DXMATRIX& worldA, MeshRecord* b, const D3DXMATRIX& worldB) {
    return DifferenceOrClip(Cut::kClip, a, worldA, b, worldB);
}

// Gathers both outputs in a list of its own and closes that, so the mesh is not touched until the
// list is complete and known to fit.
bool CsgMergeOutput(const cCompiler* p, const cCompiler* q, MeshRecord* mesh, bool solid,
                    const std::vector<cVector3>* fixedCorners) {
    if (!p || !q || !mesh) return false;
    std::vector<cVertex> sequence;
    const std::vector<cVertex>& back = q->Output();
    try {
        sequence.reserve(p->Output().size() + back.size());
        sequence = p->Output();
        // Corners a, b, c are added as c, b, a, which turns the triangle to face the other way.
        // The vertex normals are copied unturned; DifferenceOrClip generates the normals anew
        // afterwards.
        for (std::size_t t = 0; t + 2 < back.size(); t += 3) {
            sequence.push_back(back[t + 2]);
            sequence.push_back(back[t + 1]);
            sequence.push_back(back[t]);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!CloseSurface(sequence, kWeldPlaneEpsilons * PlaneEpsilon(), solid, fixedCorners)) return false;
    // Counted on the closed surface, since that is the list that goes into the mesh.
    if (sequence.size() > std::size_t(model::kMaxIndices16)) {
        resultTooLarge = true;
        return false;
    }
    if (!RebuildMeshFromTriangles(mesh, sequence)) return false;
    model::MeshDataChanged(mesh);
    return true;
}

}  // namespace vantor::objects::bsp
