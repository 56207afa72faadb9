// The compiler driver and the solid-geometry operations on engine meshes. A compiler turns one
// or two triangle-list meshes into faces, runs its enabled stages (hidden-surface removal and
// the tree do the work; the others only record their number) and hands the result back as
// triangles. Union, difference and clip sit on top and write their result into mesh A.
//
// What a caller must know: every operation works in world space (each mesh by its own matrix)
// and puts both meshes back afterwards. A false result leaves A's shape as it was (a format
// conversion already made stays); so does a singular matrix, which is refused. A result holds
// at most 65,535 indexes (the model library's 16-bit limit).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "objects/bsp/bsp_passes.h"
#include "objects/model/records.h"

namespace vantor::objects::bsp {

using vantor::objects::model::MeshRecord;

struct StageTwoOptions {
    std::uint8_t enabled = 0;
    int a = 2;
    std::uint8_t b = 1;
    int c = 0, d = 0, e = 0, f = -1;
};

class cCompiler {
public:
    cCompiler() = default;
    virtual ~cCompiler() { Release(); }
    cCompiler(const cCompiler&) = delete;
    cCompiler& operator=(const cCompiler&) = delete;

    // Option types 0 to 5; others are ignored. The first byte of each block is its switch.
    void SetOptions(int type, const void* block);
    void GetOptions(int type, void* block) const;
    // Type -1 the compile block (4 ints), else the block of stage type + 1.
    void GetStatistics(int type, int* out) const;
    // False when A is missing or not a triangle list, a mesh cannot be read as 0x112 triangles,
    // or a stage fails; the matrices are not used (callers transform the meshes first).
    bool Compile(MeshRecord* a, const D3DXMATRIX& worldA, MeshRecord* b, const D3DXMATRIX& worldB);
    bool RunHsrStage();
    bool RunBspStage();
    // False (output empty, Overflowed true) past the output limit, kOutputVertexLimit
    // vertices unless set lower. Each face is emitted once.
    bool GetTriangles(bool fromLeaves);
    // A limit set also stops the hidden-surface pass of two meshes once the faces it keeps
    // could not fit (Compile false, Overflowed true).
    void SetOutputLimit(int vertices) {
        outputLimit_ = std::min(vertices, kOutputVertexLimit);
        outputLimited_ = true;
    }
    bool Overflowed() const { return overflowed_; }
    // This compiler's faces clipped by the other tree. With a limit (in triangles, not
    // negative) the clip stops and fails, Overflowed true, once more than that would be kept.
    bool ClipAgainst(cBSPTree* otherTree, bool flag, int keptLimit = -1);
    // The triangles the last limited clip kept.
    int Kept() const { return kept_; }
    void Release();

    cBSPTree* Tree() const { return tree_.get(); }
    const std::vector<cVertex>& Output() const { return output_; }
    int Stage() const { return stage_; }
    int MeshCount() const { return int(meshes_.size()); }

private:
    bool AddEngineMesh(MeshRecord* mesh, bool isB);
    int* StageStatistics(int stage);

    std::vector<std::unique_ptr<cMesh>> meshes_;
    std::vector<std::unique_ptr<cTexture>> textures_;
    std::vector<std::vector<std::uint8_t>> materials_;
    std::uint8_t hsrOptions_ = 1;
    StageTwoOptions stageTwo_;
    BspTreeOptions treeOptions_;
    std::uint8_t stageFour_[2] = {1, 1};
    std::uint8_t stageFive_[3] = {1, 0, 2};
    std::uint8_t stageSix_ = 1;
    int statistics_[26] = {};
    int busy_ = 0;
    int stage_ = 0;
    std::unique_ptr<cBSPTree> tree_;
    std::vector<cVertex> output_;
    int outputLimit_ = kOutputVertexLimit;
    bool outputLimited_ = false;
    bool overflowed_ = false;
    int kept_ = 0;
};

// Whether the last union, difference or clip on this thread failed because its result would
// pass the 65,535 indexes a mesh holds (21,845 triangles); its triangles stop being gathered
// there.
bool CsgResultTooLarge();
bool CsgUnion(MeshRecord* a, const D3DXMATRIX& worldA, MeshRecord* b, const D3DXMATRIX& worldB);
bool CsgDifference(MeshRecord* a, const D3DXMATRIX& worldA, MeshRecord* b, const D3DXMATRIX& worldB);
// A keeps the part of its surface outside B, open where B cut it.
bool CsgClip(MeshRecord* a, const D3DXMATRIX& worldA, MeshRecord* b, const D3DXMATRIX& worldB);
// The mesh becomes P's triangles followed by Q's turned over, made watertight (CloseSurface;
// solid: the result of closed operands, not a clip's open surface); false (mesh unchanged)
// when one is missing or the result does not fit a mesh. Corners at the fixed positions (the
// operands' own) are kept where they are.
bool CsgMergeOutput(const cCompiler* p, const cCompiler* q, MeshRecord* mesh, bool solid = true,
                    const std::vector<cVector3>* fixedCorners = nullptr);

}  // namespace vantor::objects::bsp
