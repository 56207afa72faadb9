// Two passes over compiled trees. Portal generation lays a large square on every node's plane,
// pushes it down the tree, cuts it to the empty space it crosses and keeps the pieces that join
// exactly two leaves. Hidden-surface removal builds one tree per closed mesh, clips every
// overlapping pair against each other and gathers the surviving faces: the union's surface.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "objects/bsp/bsp_tree.h"

namespace vantor::objects::bsp {

class cProcessPRT {
public:
    virtual ~cProcessPRT() = default;
    // The first byte has no effect; the second sizes every square by the root's bounds.
    void SetOptions(std::uint8_t first, std::uint8_t rootBounds) {
        options_[0] = first;
        options_[1] = rootBounds;
    }
    void SetStatistics(int* statistics) { statistics_ = statistics; }
    // Fills the tree's portal list and the leaves' portal indexes; false on a missing tree or a
    // failure (portals recorded before it stay).
    bool Process(cBSPTree* tree);

private:
    using Fragments = std::vector<std::unique_ptr<cBSPPortal>>;
    // The pieces of the portal that reach empty space, in the order the walk keeps them.
    bool ClipPortal(std::unique_ptr<cBSPPortal> portal, Fragments& out);
    // 0 when the leaf lies on the node's front side, 1 behind it, -1 outside its subtrees.
    int SideOf(int node, int leaf) const;
    // The piece takes the leaf's slot and joins the list; dropped when the leaf has no side.
    bool RecordLeaf(std::unique_ptr<cBSPPortal> portal, int leaf, Fragments& out) const;
    bool AddPortals(Fragments& fragments);

    std::uint8_t options_[2] = {0, 0};
    int spare_ = 0;
    cBSPTree* tree_ = nullptr;
    int* statistics_ = nullptr;
    std::vector<int> parents_;                  // of each node, -1 at the root
    std::vector<int> leafParents_;              // the node whose front child each leaf is
    std::map<std::pair<int, int>, int> pairs_;  // the portal joining two leaves
};

class cProcessHSR {
public:
    virtual ~cProcessHSR() = default;
    void SetEnabled(std::uint8_t enabled) { enabled_ = enabled; }
    void SetOwner(cCompiler* owner) { owner_ = owner; }
    void SetStatistics(int* statistics) { statistics_ = statistics; }
    // The meshes are not owned and not changed.
    bool AddMesh(cMesh* mesh);
    // Of two meshes, the result stops being made, Process returning kClipPastLimit, once the
    // faces of either kept by the clips pass this many (each face a triangle or more of the
    // result); negative no limit.
    void SetKeptLimit(int faces) { keptLimit_ = faces; }
    // 0 with the result made; otherwise the failure (1, kClipPastLimit, or negative from a
    // tree), nothing kept.
    int Process();
    std::unique_ptr<cMesh> TakeResult() { return std::move(result_); }
    const cMesh* Result() const { return result_.get(); }

private:
    std::vector<cMesh*> meshes_;
    std::unique_ptr<cMesh> result_;
    std::uint8_t enabled_ = 1;
    int keptLimit_ = -1;
    cCompiler* owner_ = nullptr;
    int* statistics_ = nullptr;
};

}  // namespace vantor::objects::bsp
