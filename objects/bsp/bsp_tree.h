// The solid-leaf BSP tree: built from convex faces that bound closed solids with outward
// normals. Each node splits space by one face's plane; in front lies a node or an empty leaf,
// behind a node or solid space. Another tree's faces can be pushed through it to delete those
// inside (or outside) its solid: hidden-surface removal, difference and clip are made of that.
//
// Every walk down the tree keeps its own stack: a convex solid of n planes is a chain n nodes
// deep, so recursion would overflow on large meshes.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "objects/bsp/bsp_geometry.h"

namespace vantor::objects::bsp {

class cCompiler;

struct BspTreeOptions {
    std::uint8_t enabled = 1;
    // 0: leaves name the input faces by source index; 1: the fragments reaching a leaf join the
    // face list and the leaf names them.
    int mode = 0;
    float splitWeight = 3.0f;  // the cost of one spanning face in a splitter's score
    int candidateLimit = 60;   // candidates scored before the best so far is taken; 0 all
    std::uint8_t removeBack = 1;
    std::uint8_t enclosingBox = 0;  // the compiler's switch for the extra pass
    std::uint8_t lastByte = 1;
};

class cBSPNode {
public:
    virtual ~cBSPNode() = default;
    int planeIndex = -1;
    int front = -1;  // >= 0 a node; -(leaf + 1) an empty leaf
    int back = -1;   // >= 0 a node; -1 solid space
    cBox bounds;
};

class cBSPLeaf {
public:
    virtual ~cBSPLeaf() = default;
    std::vector<int> faceIndexes;
    std::vector<int> portalIndexes;
    std::vector<int> third;
    int spare = 0;
    cBox bounds;
    int FaceCount() const { return int(faceIndexes.size()); }
    int PortalCount() const { return int(portalIndexes.size()); }
    bool HasFaces() const { return !faceIndexes.empty(); }
    // The source indexes of the chain's faces, each once; false (indexes emptied) when the
    // list cannot grow.
    bool AddFaces(const cBSPFace* head);
    bool AddPortal(int portalIndex);
};

// The working lists of the tree: faces chained through their next links, owned by the chain.
class FaceChain {
public:
    FaceChain() = default;
    FaceChain(const FaceChain&) = delete;
    FaceChain& operator=(const FaceChain&) = delete;
    FaceChain(FaceChain&& o) noexcept : head_(o.head_) { o.head_ = nullptr; }
    FaceChain& operator=(FaceChain&& o) noexcept;
    ~FaceChain() { Clear(); }
    cBSPFace* Head() const { return head_; }
    bool Empty() const { return !head_; }
    void PushFront(std::unique_ptr<cBSPFace> face);
    std::unique_ptr<cBSPFace> PopFront();
    void Clear();

private:
    cBSPFace* head_ = nullptr;
};

class cBSPTree {
public:
    cBSPTree() = default;
    virtual ~cBSPTree() = default;
    cBSPTree(const cBSPTree&) = delete;
    cBSPTree& operator=(const cBSPTree&) = delete;

    void SetOptions(const BspTreeOptions& options) { options_ = options; }
    const BspTreeOptions& Options() const { return options_; }
    void SetStatistics(int* statistics) { statistics_ = statistics; }
    void SetOwner(cCompiler* owner) { owner_ = owner; }
    int SetDataBlock(const std::uint8_t* bytes, int size, std::uint8_t flag);

    // 0, or 1 on bad input or an allocation failure (the tree is then released).
    int AddPolygons(const cPolygon* const* polygons, int count, bool keepCopies);
    int ExtraPass(bool keepCopies);
    // 0 built; 1 nothing to build or an allocation failed; negative passed on from a split.
    int Compile();
    // Marks faces of the other tree deleted: with clipInside those in this tree's solid, else
    // those in its empty space. Coplanar faces facing the node's way follow the back side when
    // coplanarBack is set.
    // With kept given, the triangles of the other tree's faces that reach kept space are added
    // to it, and the walk stops, returning kClipPastLimit, once it passes keptLimit. With
    // keptSources given too, each source face counts once however many of its pieces are kept
    // (the least a result can hold whose split pieces are joined again), marked there by its
    // source index.
    int ClipTree(cBSPTree* other, bool clipInside, bool coplanarBack, int nodeIndex, cBSPFace* list, int keptLimit = 0,
                 int* kept = nullptr, std::vector<std::uint8_t>* keptSources = nullptr);
    void RestoreSplitFaces();
    bool FaceTouchesSolid(const cPolygon* face, int nodeIndex) const;
    bool AnyFaceTouchesSolid(const cBSPTree* other) const;
    int Release();

    // The leaf holding the point, or -1 in solid space.
    int LeafAt(const cVector3& point) const;
    bool SphereTouchesSolid(const cVector3& point, float radius) const;

    cBSPNode* Node(int i) const { return At(nodes_, i); }
    cPlane* Plane(int i) const { return At(planes_, i); }
    cBSPLeaf* Leaf(int i) const { return At(leaves_, i); }
    cBSPFace* Face(int i) const { return At(faces_, i); }
    cBSPPortal* Portal(int i) const { return At(portals_, i); }
    void SetNode(int i, std::unique_ptr<cBSPNode> p) { Store(nodes_, i, std::move(p)); }
    void SetPlane(int i, std::unique_ptr<cPlane> p) {
        Store(planes_, i, std::move(p));
        planeBuckets_.clear();  // made again by the next search
    }
    void SetLeaf(int i, std::unique_ptr<cBSPLeaf> p) { Store(leaves_, i, std::move(p)); }
    void SetFace(int i, std::unique_ptr<cBSPFace> p) { Store(faces_, i, std::move(p)); }
    void SetPortal(int i, std::unique_ptr<cBSPPortal> p) { Store(portals_, i, std::move(p)); }
    bool AddNode() { return AppendMade(nodes_, Allocate<cBSPNode>()); }
    bool AddPlane() { return AppendMade(planes_, Allocate<cPlane>()); }
    bool AddLeaf() { return AppendMade(leaves_, Allocate<cBSPLeaf>()); }
    bool AddFaceSlot() { return Append(faces_, std::unique_ptr<cBSPFace>()); }
    bool AddPortalSlot() { return Append(portals_, std::unique_ptr<cBSPPortal>()); }
    const cBox& Bounds() const { return bounds_; }
    int NodeCount() const { return int(nodes_.size()); }
    int PlaneCount() const { return int(planes_.size()); }
    int LeafCount() const { return int(leaves_.size()); }
    int FaceCount() const { return int(faces_.size()); }
    int PortalCount() const { return int(portals_.size()); }
    int RemovedCount() const { return int(removed_.size()); }
    int OrphanCount() const { return int(orphans_.size()); }
    int FaceCounter() const { return faceCounter_; }

private:
    template <class T>
    static T* At(const std::vector<std::unique_ptr<T>>& list, int i) {
        return i >= 0 && i < int(list.size()) ? list[std::size_t(i)].get() : nullptr;
    }
    template <class T>
    static void Store(std::vector<std::unique_ptr<T>>& list, int i, std::unique_ptr<T> p) {
        if (i >= 0 && i < int(list.size())) list[std::size_t(i)] = std::move(p);
    }
    template <class T>
    static bool Append(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> p);
    template <class T>
    static bool AppendMade(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> p) {
        return p && Append(list, std::move(p));
    }
    // A fresh copy in the working list and, in mode 0 with keep copies, one in the face list.
    bool AddWorkingFace(const cPolygon& polygon, bool keepCopies);
    int PreparePlanes();
    int FindOrAddPlane(const cPlane& plane);
    static std::int64_t PlaneBucket(float distance);
    cBSPFace* SelectSplitter(cBSPFace* head, int listSize) const;
    // Whether the working faces are convex (none in front of or across another's plane, as a
    // candidate or as a node); if so each face's lists of the faces on those planes are kept,
    // from which the build scores and sorts without measuring again.
    bool FindConvexSet();
    cBSPFace* SelectConvexSplitter(cBSPFace* head, int listSize);
    // A copy of the working faces' corners, kept while the tree is built for CellIsSolid.
    bool KeepSurface();
    // Whether the cell a list of faces already on nodes' planes bounds (it lies in front of
    // them, holding no other face) is solid: the winding number of the whole surface there.
    bool CellIsSolid(const FaceChain& list) const;
    int BuildTree(FaceChain list);
    bool MakeLeaf(int leafIndex, FaceChain& list);
    void Orphan(FaceChain& list);
    void MovePlaneOnto(cBSPFace& face) const;

    std::vector<std::unique_ptr<cBSPFace>> removed_;
    std::vector<std::uint8_t> dataBlock_;
    std::uint8_t dataFlag_ = 0;
    FaceChain working_;
    int faceCounter_ = 0;
    std::vector<std::unique_ptr<cBSPNode>> nodes_;
    std::vector<std::unique_ptr<cPlane>> planes_;
    std::unordered_multimap<std::int64_t, int> planeBuckets_;  // plane indexes by distance
    std::vector<std::unique_ptr<cBSPLeaf>> leaves_;
    std::vector<std::unique_ptr<cBSPFace>> faces_;
    std::vector<std::unique_ptr<cBSPPortal>> portals_;
    std::vector<std::unique_ptr<cBSPFace>> orphans_;
    struct ConvexSet {
        bool active = false;
        // The faces on a plane, one list for every face whose candidate or node plane it is.
        std::vector<std::vector<int>> lists;
        std::vector<int> onCandidate, onNode;  // each face's lists
        std::vector<std::uint8_t> gone;        // sorted to a front leaf already
        std::vector<unsigned> mark;
        unsigned stamp = 0;
    } convex_;
    struct Surface {
        std::vector<int> first;  // each face's first corner, then one past the last
        std::vector<cVector3> corners, normals;
    } surface_;
    cBox bounds_;
    BspTreeOptions options_;
    int* statistics_ = nullptr;
    cCompiler* owner_ = nullptr;
};

}  // namespace vantor::objects::bsp
