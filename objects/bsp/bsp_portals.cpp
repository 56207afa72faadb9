// Portal generation: a square on every node's plane pushed down the tree, cut to the empty
// space it crosses, and kept where a piece joins exactly two leaves.
#include <algorithm>
#include <deque>

#include "objects/bsp/bsp_passes.h"

namespace vantor::objects::bsp {

namespace {

// The squared diagonal of the box round the corners: a size for comparing, not an area. An
// axis-aligned strip of 10 by 1 gives 101 and beats a square of 7 by 7 at 98. Leaving out the root
// does not change which of two pieces is larger.
float DiagonalSquared(const cPolygon& p) {
    cBox box;
    box.AddPoints(p.vertices.data(), p.VertexCount(), sizeof(cVertex), true);
    return box.Size().SquaredLength();
}

}  // namespace

// Sets up the parent links and the leaf-pair lookup, then takes the nodes in order: make a square,
// clip it, store its pieces. The links must be complete before the first ClipPortal, since
// RecordLeaf walks them through SideOf. A node without a plane or a refused allocation ends the
// run with false, and portals stored up to then stay in the tree.
bool cProcessPRT::Process(cBSPTree* tree) {
    if (!tree) return false;
    tree_ = tree;
    const int nodes = tree->NodeCount();
    if (statistics_) statistics_[0] = nodes;
    // Parent links, so that a leaf's side of any node above it is found by walking up.
    try {
        parents_.assign(std::size_t(nodes), -1);
        leafParents_.assign(std::size_t(tree->LeafCount()), -1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int i = 0; i < nodes; ++i) {
        const cBSPNode* n = tree->Node(i);
        if (!n) continue;
        // A child number of zero or more names a node, and a negative front names leaf -front - 1,
        // so a front of -1 is leaf 0. A negative back is solid space and has no leaf to link.
        if (n->front >= 0 && n->front < nodes) parents_[std::size_t(n->front)] = i;
        if (n->front < 0 && -n->front - 1 < tree->LeafCount()) leafParents_[std::size_t(-n->front - 1)] = i;
        if (n->back >= 0 && n->back < nodes) parents_[std::size_t(n->back)] = i;
    }
    // Portals already in the tree enter the lookup too, so AddPortals weighs new pieces against
    // them. The smaller leaf number comes first in the key, which makes leaves 5 and 2 the same
    // pair as 2 and 5.
    pairs_.clear();
    for (int p = 0; p < tree->PortalCount(); ++p) {
        const cBSPPortal* portal = tree->Portal(p);
        if (portal) pairs_.emplace(std::minmax(portal->leafIndex[0], portal->leafIndex[1]), p);
    }
    const cBSPNode* root = tree->Node(0);
    for (int i = 0; i < nodes; ++i) {
        const cBSPNode* node = tree->Node(i);
        const cPlane* plane = node ? tree->Plane(node->planeIndex) : nullptr;
        if (!plane) return false;
        std::unique_ptr<cBSPPortal> portal = NewBSPPortal();
        if (!portal || !portal->GenerateFromPlane(*plane, options_[1] && root ? root->bounds : node->bounds)) {
            return false;
        }
        // RecordLeaf asks on which side of this node a leaf lies, so the number must be set before
        // clipping starts.
        portal->nodeIndex = i;
        Fragments fragments;
        if (!ClipPortal(std::move(portal), fragments)) return false;
        if (!AddPortals(fragments)) return false;
    }
    if (statistics_) statistics_[1] = tree->PortalCount();
    return true;
}

// Gives 0 when the leaf lies in front of the node, 1 when behind and -1 when it is not below the
// node. If node 0 has front 1 and back 2, and leaf 2 hangs on node 2, the walk starts at child 2,
// finds parent 0 and answers 1.
int cProcessPRT::SideOf(int node, int leaf) const {
    const cBSPNode* n = tree_->Node(node);
    if (!n || leaf < 0 || leaf >= int(leafParents_.size())) return -1;
    // A leaf hanging straight on the node is caught here. The walk below starts at the leaf's
    // parent and looks one level above it, so it would step past this case.
    if (n->front == -(leaf + 1)) return 0;
    int child = leafParents_[std::size_t(leaf)];
    while (child >= 0) {
        const int parent = parents_[std::size_t(child)];
        if (parent == node) return n->front == child ? 0 : 1;
        child = parent;
    }
    return -1;
}

bool cProcessPRT::RecordLeaf(std::unique_ptr<cBSPPortal> portal, int leaf, cProcessPRT::Fragments& out) const {
    const int side = SideOf(portal->nodeIndex, leaf);
    if (side < 0) return true;  // outside the node's subtrees: the piece is dropped
    portal->leafIndex[side] = leaf;
    // A coplanar piece comes through here once for a leaf it reaches in front and again for one
    // behind; the count tells AddPortals whether it joined two.
    ++portal->leafCount;
    portal->nextPortal = portal->previousPortal = nullptr;
    try {
        out.push_back(std::move(portal));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool cProcessPRT::ClipPortal(std::unique_ptr<cBSPPortal> portal, Fragments& result) {
    // Each task pushes one piece down from a node into a list, or joins lists made by the
    // tasks run after it (the stack runs them first). Pieces only ever reach their own lists,
    // so the order in which tasks run changes nothing but the order kept by the joins.
    enum class Kind { kDown, kFrontSide, kBackSide, kCoplanarBack, kJoin };
    struct Task {
        Kind kind;
        int node;
        std::unique_ptr<cBSPPortal> piece;
        Fragments* out;
        std::vector<Fragments*> parts;  // joined in this order
    };
    // Tasks hold pointers to these lists while more are added. A deque leaves its elements in
    // place when it grows at the end; a vector would move them and leave the pointers dangling.
    std::deque<Fragments> lists;
    std::vector<Task> stack;
    stack.push_back({Kind::kDown, 0, std::move(portal), &result, {}});
    try {
        while (!stack.empty()) {
            Task task = std::move(stack.back());
            stack.pop_back();
            const cBSPNode* node = tree_->Node(task.node);
            if (task.kind == Kind::kJoin) {
                for (Fragments* part : task.parts) {
                    for (auto& f : *part) task.out->push_back(std::move(f));
                }
                continue;
            }
            if (!node) return false;
            if (task.kind == Kind::kCoplanarBack) {
                // The front side has finished by now, so these pieces carry their front leaves.
                // Sending them on down the back side lets each pick up the leaf behind it.
                Fragments& front = *task.parts.front();
                if (front.empty()) continue;
                // Behind is solid, so the pieces go on with the leaves they have; those with a
                // single leaf are dropped later by AddPortals.
                if (node->back < 0) {
                    for (auto& f : front) task.out->push_back(std::move(f));
                    continue;
                }
                // Each fragment's list goes before those joined so far.
                Task join{Kind::kJoin, task.node, nullptr, task.out, {}};
                std::vector<Task> downs;
                for (auto& f : front) {
                    Fragments* list = &lists.emplace_back();
                    join.parts.insert(join.parts.begin(), list);
                    downs.push_back({Kind::kDown, node->back, std::move(f), list, {}});
                }
                // The join is pushed below the walks whose lists it gathers, so it is popped after
                // they and their followers are done.
                stack.push_back(std::move(join));
                for (auto& d : downs) stack.push_back(std::move(d));
                continue;
            }
            if (task.kind == Kind::kFrontSide) {
                if (node->front >= 0) {
                    stack.push_back({Kind::kDown, node->front, std::move(task.piece), task.out, {}});
                } else if (!RecordLeaf(std::move(task.piece), -node->front - 1, *task.out)) {
                    return false;
                }
                continue;
            }
            if (task.kind == Kind::kBackSide) {
                if (node->back >= 0) stack.push_back({Kind::kDown, node->back, std::move(task.piece), task.out, {}});
                continue;  // at solid space the piece is dropped
            }
            const cPlane* plane = tree_->Plane(node->planeIndex);
            if (!plane) return false;
            const cBSPPortal& piece = *task.piece;
            switch (plane->ClassifyPolygon(piece.vertices.data(), piece.VertexCount(), sizeof(cVertex))) {
                case kFront: stack.push_back({Kind::kFrontSide, task.node, std::move(task.piece), task.out, {}}); break;
                case kBack: stack.push_back({Kind::kBackSide, task.node, std::move(task.piece), task.out, {}}); break;
                case kOnPlane: {
                    Fragments* front = &lists.emplace_back();
                    // Pushed before the front side, so it runs once the front list is filled.
                    stack.push_back({Kind::kCoplanarBack, task.node, nullptr, task.out, {front}});
                    stack.push_back({Kind::kFrontSide, task.node, std::move(task.piece), front, {}});
                    break;
                }
                default: {
                    std::unique_ptr<cBSPPortal> a = NewBSPPortal(), b = NewBSPPortal();
                    if (!a || !b || piece.SplitPortal(*plane, a.get(), b.get()) != 0) return false;
                    Fragments* front = &lists.emplace_back();
                    Fragments* back = &lists.emplace_back();
                    stack.push_back({Kind::kJoin, task.node, nullptr, task.out, {front, back}});
                    stack.push_back({Kind::kBackSide, task.node, std::move(b), back, {}});
                    stack.push_back({Kind::kFrontSide, task.node, std::move(a), front, {}});
                    break;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool cProcessPRT::AddPortals(Fragments& fragments) {
    for (auto& fragment : fragments) {
        if (fragment->leafCount != 2) continue;  // destroyed with the list
        // std::minmax returns references into the fragment, so the key must be used before the
        // fragment is handed to SetPortal.
        const auto key = std::minmax(fragment->leafIndex[0], fragment->leafIndex[1]);
        const auto found = pairs_.find(key);
        if (found != pairs_.end()) {
            // Of two pieces joining the same leaves the larger stays, where the first was kept.
            const cBSPPortal* existing = tree_->Portal(found->second);
            if (existing && DiagonalSquared(*existing) >= DiagonalSquared(*fragment)) continue;
            // The larger piece takes over the same position, so the numbers already stored in both
            // leaves and in pairs_ stay right. On equal size the earlier piece is kept.
            tree_->SetPortal(found->second, std::move(fragment));
            continue;
        }
        if (!tree_->AddPortalSlot()) return false;
        // The new slot is the last one. Both leaves and the lookup take its number first, and the
        // portal itself moves in at the end.
        const int position = tree_->PortalCount() - 1;
        cBSPLeaf* front = tree_->Leaf(fragment->leafIndex[0]);
        cBSPLeaf* back = tree_->Leaf(fragment->leafIndex[1]);
        if (!front || !back || !front->AddPortal(position) || !back->AddPortal(position)) return false;
        try {
            pairs_.emplace(key, position);
        } catch (const std::bad_alloc&) {
            return false;
        }
        tree_->SetPortal(position, std::move(fragment));
    }
    return true;
}

}  // namespace vantor::objects::bsp
