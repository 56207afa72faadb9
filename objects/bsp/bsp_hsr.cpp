// Hidden-surface removal: one tree per mesh, overlapping pairs clipped both ways, the surviving
// faces gathered into one mesh.
#include "objects/bsp/bsp_passes.h"

namespace vantor::objects::bsp {

bool cProcessHSR::AddMesh(cMesh* mesh) {
    if (!AllocationAllowed()) {
        meshes_.clear();
        return false;
    }
    try {
        meshes_.push_back(mesh);
    } catch (const std::bad_alloc&) {
        meshes_.clear();
        return false;
    }
    return true;
}

int cProcessHSR::Process() {
    BspTreeOptions options;
    options.enclosingBox = 0;
    options.lastByte = 0;
    int polygons = 0;
    for (const cMesh* m : meshes_) polygons += m ? m->PolygonCount() : 0;
    if (statistics_) {
        statistics_[0] = int(meshes_.size());
        statistics_[1] = polygons;
    }
    result_ = Allocate<cMesh>();
    std::vector<std::unique_ptr<cBSPTree>> trees;
    auto fail = [&](int value) {
        trees.clear();
        result_.reset();
        return value;
    };
    if (!result_) return fail(1);
    try {
        trees.resize(meshes_.size());
    } catch (const std::bad_alloc&) {
        return fail(1);
    }
    for (std::size_t i = 0; i < meshes_.size(); ++i) {
        trees[i] = Allocate<cBSPTree>();
        if (!trees[i]) return fail(1);
        trees[i]->SetOptions(options);
        const cMesh* mesh = meshes_[i];
        if (!mesh || mesh->PolygonCount() == 0) continue;
        std::vector<const cPolygon*> list;
        try {
            for (const auto& p : mesh->polygons) list.push_back(p.get());
        } catch (const std::bad_alloc&) {
            return fail(1);
        }
        // With faces given, 1 can only mean memory ran out: a pass that went on would hand a
        // partial surface on as the union.
        if (const int added = trees[i]->AddPolygons(list.data(), int(list.size()), true); added != 0) {
            return fail(added);
        }
        if (const int built = trees[i]->Compile(); built != 0) return fail(built);
    }
    const cVector3 margin(kOverlapMargin, kOverlapMargin, kOverlapMargin);
    // A face kept by one clip stays to the result only when no third mesh clips it later.
    const bool limited = keptLimit_ >= 0 && trees.size() == 2;
    int kept = 0;
    std::vector<std::uint8_t> keptSources;
    for (std::size_t p = 0; p < trees.size(); ++p) {
        cBSPTree* tp = trees[p].get();
        if (!tp || tp->FaceCount() == 0) continue;
        for (std::size_t j = 0; j < trees.size(); ++j) {
            cBSPTree* tj = trees[j].get();
            if (j == p || !tj || tj->FaceCount() == 0) continue;
            if (!tp->Bounds().OverlapsWithMargin(tj->Bounds(), margin)) continue;
            // Either way round: a mesh wholly inside the other touches its solid while the
            // outer one never touches the inner's.
            if (!tj->AnyFaceTouchesSolid(tp) && !tp->AnyFaceTouchesSolid(tj)) continue;
            if (const int r = tp->ClipTree(tj, true, false, 0, nullptr, keptLimit_, limited ? &kept : nullptr,
                                           &keptSources);
                r != 0) {
                return fail(r);
            }
            keptSources.clear();
            if (const int r = tj->ClipTree(tp, true, true, 0, nullptr, keptLimit_, limited ? &kept : nullptr,
                                           &keptSources);
                r != 0) {
                return fail(r);
            }
            tp->RestoreSplitFaces();
            tj->RestoreSplitFaces();
        }
        if (!result_->AddTreeFaces(tp, false)) return fail(1);
        trees[p].reset();
    }
    if (statistics_) {
        statistics_[2] = result_->PolygonCount();
        statistics_[3] = statistics_[1] - statistics_[2];
    }
    return 0;
}

}  // namespace vantor::objects::bsp
