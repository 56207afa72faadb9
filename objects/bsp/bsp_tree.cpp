// The BSP tree: faces in, planes prepared, nodes built by splitter choice, leaves made; other
// trees' faces clipped against it; point and sphere queries. Every walk keeps its own stack.
#include "objects/bsp/bsp_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "objects/bsp/bsp_hooks.h"

namespace vantor::objects::bsp {

namespace {

// Result of a build step that found no splitter: the node stays as it was and the build goes on.
constexpr int kNoSplitter = 2;

// These counters and switches belong to the calling thread, so a build or clip on another thread
// neither changes the counts nor sees the switches. The functions at the end of the file read and
// set them.
thread_local long long facesClipped = 0;
thread_local long long cornersMeasured = 0;
// When set, SelectSplitter scores against the whole list and takes no sample.
thread_local bool wholeLists = false;
// When set, FindConvexSet gives up at once and the build takes the general route.
thread_local bool noConvexSets = false;

// Counts triangles as fans: a face of n corners gives n - 2, so a quad and a triangle make 3.
// Faces with fewer than three corners count as 0 and cannot pull the sum down.
int KeptTriangles(const cBSPFace* head) {
    int triangles = 0;
    for (const cBSPFace* f = head; f; f = f->next) triangles += std::max(0, f->VertexCount() - 2);
    return triangles;
}

}  // namespace

// The chain owns its faces through plain next pointers, so the old faces are destroyed before the
// other head is taken, and the other chain is left empty to keep one owner. Without the self
// check, assigning a chain to itself would destroy its own faces.
FaceChain& FaceChain::operator=(FaceChain&& o) noexcept {
    if (this != &o) {
        Clear();
        head_ = o.head_;
        o.head_ = nullptr;
    }
    return *this;
}

// Takes ownership and overwrites the face's next, so the face must not be null or still linked
// elsewhere. Moving a list face by face through here reverses its order.
void FaceChain::PushFront(std::unique_ptr<cBSPFace> face) {
    face->next = head_;
    head_ = face.release();
}

// An empty chain gives null, which is what ends the loops that pop until nothing is left. The
// popped face has its link cleared, so it no longer points into the chain.
std::unique_ptr<cBSPFace> FaceChain::PopFront() {
    std::unique_ptr<cBSPFace> face(head_);
    if (head_) {
        head_ = head_->next;
        face->next = nullptr;
    }
    return face;
}

void FaceChain::Clear() {
    while (head_) PopFront();
}

// Stores the source numbers of the faces without repeats: sources 4, 4, 7 leave 4 and 7. The box
// still takes in the corners of both pieces of source 4. On failure the numbers are cleared, so
// the leaf does not hold half a list.
bool cBSPLeaf::AddFaces(const cBSPFace* head) {
    bounds.Reset();
    try {
        for (const cBSPFace* f = head; f; f = f->next) {
            if (std::find(faceIndexes.begin(), faceIndexes.end(), f->sourceIndex) == faceIndexes.end()) {
                // Thrown by hand so that a refused allocation and a real one end in the same
                // cleanup.
                if (!AllocationAllowed()) throw std::bad_alloc();
                faceIndexes.push_back(f->sourceIndex);
            }
            bounds.AddPoints(f->vertices.data(), f->VertexCount(), sizeof(cVertex), false);
        }
    } catch (const std::bad_alloc&) {
        faceIndexes.clear();
        return false;
    }
    faceIndexes.shrink_to_fit();
    return true;
}

// A refusal leaves the list as it was. The number is a position in the tree's portal list, not a
// pointer, so a portal can be replaced there without touching the leaf.
bool cBSPLeaf::AddPortal(int portalIndex) {
    if (!AllocationAllowed()) return false;
    try {
        portalIndexes.push_back(portalIndex);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The element comes in by value, so on failure it is destroyed here and the caller has nothing to
// free. The list is then unchanged.
template <class T>
bool cBSPTree::Append(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> p) {
    if (!AllocationAllowed()) return false;
    try {
        list.push_back(std::move(p));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Returns 0 on success and 1 on failure. A null pointer is accepted with size 0 and leaves an
// empty block. The flag is written after the bytes are in, so a failed call keeps the old flag.
int cBSPTree::SetDataBlock(const std::uint8_t* bytes, int size, std::uint8_t flag) {
    if (size < 0 || (size > 0 && !bytes) || !AllocationAllowed()) return 1;
    try {
        dataBlock_.assign(bytes, bytes + size);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    dataFlag_ = flag;
    return 0;
}

// Empties the tree back to having no faces, planes, nodes, leaves or portals, while options_ stays
// as set. The plane buckets go together with the planes, because they hold positions in that list.
int cBSPTree::Release() {
    removed_.clear();
    dataBlock_.clear();
    dataFlag_ = 0;
    working_.Clear();
    faceCounter_ = 0;
    nodes_.clear();
    planes_.clear();
    leaves_.clear();
    faces_.clear();
    portals_.clear();
    orphans_.clear();
    planeBuckets_.clear();
    return 0;
}

// Makes the working copy that the build will cut up and, outside mode 1, an uncut copy for faces_.
// Starting from an empty tree with copies kept, sourceIndex is the position of that uncut copy,
// which is how a mode 0 leaf refers to it. In mode 1 faces_ is filled by MakeLeaf instead.
bool cBSPTree::AddWorkingFace(const cPolygon& polygon, bool keepCopies) {
    std::unique_ptr<cBSPFace> copy = NewBSPFace(&polygon);
    if (!copy) return false;
    copy->sourceIndex = faceCounter_++;
    if (options_.mode != 1 && keepCopies) {
        std::unique_ptr<cBSPFace> kept = NewBSPFace(&polygon);
        if (!kept || !Append(faces_, std::move(kept))) return false;
    }
    working_.PushFront(std::move(copy));
    return true;
}

// Calls add up until Compile takes the working faces; the first call after that finds none and
// starts a new tree. Null entries are skipped and use up no source number. A failure empties the
// whole tree, including faces from earlier calls. Returns 0 on success and 1 otherwise.
int cBSPTree::AddPolygons(const cPolygon* const* polygons, int count, bool keepCopies) {
    if (!polygons || count <= 0) return 1;
    if (working_.Empty()) Release();
    for (int i = 0; i < count; ++i) {
        if (!polygons[i]) continue;
        if (!AddWorkingFace(*polygons[i], keepCopies)) {
            Release();
            return 1;
        }
    }
    return 0;
}

// Adds six quads that form a box round the working faces, a margin outside them and facing inward,
// so the space enclosed is in front of them. They pass through AddWorkingFace and are numbered and
// copied like other input.
int cBSPTree::ExtraPass(bool keepCopies) {
    cBox box;
    for (const cBSPFace* f = working_.Head(); f; f = f->next) {
        box.AddPoints(f->vertices.data(), f->VertexCount(), sizeof(cVertex), false);
    }
    const cVector3 margin(kEnclosingMargin, kEnclosingMargin, kEnclosingMargin);
    box.minimum -= margin;
    box.maximum += margin;
    // Corners are centre plus sign times half size. If the widened box runs from -1 to 11 along x,
    // the centre is 5 and the half size 6, so sign -1 gives -1 and sign 1 gives 11.
    const cVector3 c = box.Centre();
    const cVector3 h = box.Size() * 0.5f;
    struct Side {
        cVector3 normal;
        float corner[4][3];
    };
    // Each side faces into the box; corners as signs of the half size.
    static const Side kSides[6] = {
        {{0, -1, 0}, {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}}},
        {{0, 1, 0}, {{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}}},
        {{1, 0, 0}, {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}}},
        {{-1, 0, 0}, {{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}}},
        {{0, 0, 1}, {{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}}},
        {{0, 0, -1}, {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}}},
    };
    for (const Side& side : kSides) {
        cFace face;
        face.normal = side.normal;
        if (face.SetVertexCount(4) < 0) return 1;
        for (int k = 0; k < 4; ++k) {
            cVertex& v = face.vertices[std::size_t(k)];
            v.position = c + cVector3(h.x * side.corner[k][0], h.y * side.corner[k][1], h.z * side.corner[k][2]);
            v.normal = side.normal;
        }
        if (!AddWorkingFace(face, keepCopies)) {
            Release();
            return 1;
        }
    }
    return 0;
}

// Rounds down and does not cut toward zero, so buckets have the same width on both sides of zero:
// 0.5 widths falls in bucket 0 and -0.5 in bucket -1. Two distances less than one width apart are
// therefore at most one bucket apart.
std::int64_t cBSPTree::PlaneBucket(float distance) { return std::int64_t(std::floor(distance / kPlaneMatch)); }

int cBSPTree::FindOrAddPlane(const cPlane& plane) {
    // Planes that match lie in this distance bucket or a neighbour; of those the first listed is
    // the one a search in list order finds.
    if (planeBuckets_.size() != planes_.size()) {
        planeBuckets_.clear();
        for (int i = 0; i < PlaneCount(); ++i) {
            if (planes_[std::size_t(i)]) planeBuckets_.emplace(PlaneBucket(planes_[std::size_t(i)]->distance), i);
        }
    }
    const std::int64_t bucket = PlaneBucket(plane.distance);
    int found = -1;
    for (std::int64_t b = bucket - 1; b <= bucket + 1; ++b) {
        const auto range = planeBuckets_.equal_range(b);
        for (auto it = range.first; it != range.second; ++it) {
            const cPlane* candidate = planes_[std::size_t(it->second)].get();
            if (!candidate) continue;
            const cPlane& p = *candidate;
            // Entries come in bucket order, not list order, so the search does not stop at the
            // first match but keeps the lowest position. Distance and normal must both match.
            if ((found < 0 || it->second < found) && std::fabs(p.distance - plane.distance) < kPlaneMatch &&
                NearlyEqual(p.normal, plane.normal, kPlaneMatch)) {
                found = it->second;
            }
        }
    }
    if (found >= 0) return found;
    std::unique_ptr<cPlane> made = Allocate<cPlane>(plane);
    if (!made || !Append(planes_, std::move(made))) return -1;
    try {
        planeBuckets_.emplace(bucket, PlaneCount() - 1);
    } catch (const std::bad_alloc&) {
        // The plane is taken back out, so that the list and the buckets stay in step after a
        // failure.
        planes_.pop_back();
        return -1;
    }
    return PlaneCount() - 1;
}

// Shifts each corner along the plane's normal by its signed distance from the plane. With normal
// (0, 0, 1) and distance 5, a corner at z 5.01 is 0.01 off and lands at z 5. This needs a normal
// of unit length. A face without a plane is left alone.
void cBSPTree::MovePlaneOnto(cBSPFace& face) const {
    const cPlane* plane = Plane(face.planeIndex);
    if (!plane) return;
    for (cVertex& v : face.vertices) v.position -= plane->normal * (Dot(v.position, plane->normal) - plane->distance);
}

// Gives each working face a shared plane and flattens the face onto it. The plane is laid through
// the mean of the corners, so a slightly bent face has its error spread over its corners.
// BuildTree later relies on equal planeIndex values to tell that faces lie together without
// measuring them. Returns 1 when a plane cannot be stored.
int cBSPTree::PreparePlanes() {
    for (cBSPFace* f = working_.Head(); f; f = f->next) {
        cVector3 centroid;
        for (const cVertex& v : f->vertices) centroid += v.position;
        if (f->VertexCount() > 0) centroid = centroid / float(f->VertexCount());
        const int index = FindOrAddPlane(cPlane::FromNormalPoint(f->normal, centroid));
        if (index < 0) return 1;
        f->planeIndex = index;
        MovePlaneOnto(*f);
    }
    return 0;
}

// Picks the unused face with the lowest score, which is the imbalance between front and back plus
// the spanning faces times splitWeight. With 6 in front, 4 behind, 3 spanning and a weight of 2
// the score is 2 + 6 = 8. On a tie the earlier face wins. Null means that no candidate scored
// below kSplitterScoreStart or that memory ran out.
cBSPFace* cBSPTree::SelectSplitter(cBSPFace* head, int listSize) const {
    // The faces the candidates are scored against, each as its ball and its corners, side by
    // side: a long list is scored on every k-th face, at most kSplitterSample of them, so one
    // node costs a bounded search whatever its list (the partition still sorts every face).
    struct Ball {
        cVector3 centre;
        float radius;
        int first, count;
    };
    // Kept between calls on a thread so that their memory is reused from node to node; each call
    // clears them before filling.
    thread_local std::vector<Ball> balls;
    thread_local std::vector<cVector3> corners;
    // Rounded up, so the sample stays within its limit. If the limit were 100, a list of 250 would
    // give (250 + 99) / 100 = 3, and faces 0, 3, 6 and so on make 84.
    const int stride = listSize > kSplitterSample && !wholeLists ? (listSize + kSplitterSample - 1) / kSplitterSample
                                                                 : 1;
    try {
        balls.clear();
        corners.clear();
        int at = 0;
        for (const cBSPFace* f = head; f; f = f->next, ++at) {
            if (at % stride != 0 || f->VertexCount() == 0) continue;
            cVector3 c;
            for (const cVertex& v : f->vertices) c += v.position;
            c = c / float(f->VertexCount());
            float r = 0;
            for (const cVertex& v : f->vertices) r = std::max(r, (v.position - c).Length());
            // The radius is widened a little so that rounding cannot leave a corner outside its
            // ball, which would let the quick test below give a wrong side.
            balls.push_back({c, r * (1 + kBallSlack), int(corners.size()), f->VertexCount()});
            for (const cVertex& v : f->vertices) corners.push_back(v.position);
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    int best = kSplitterScoreStart;
    cBSPFace* bestFace = nullptr;
    int scored = 0;
    const float epsilon = PlaneEpsilon();
    for (cBSPFace* candidate = head; candidate; candidate = candidate->next) {
        if (!candidate->usedAsSplitter && candidate->VertexCount() > 0) {
            // The candidate's plane goes through its own first corner. FindConvexSet builds its
            // candidate planes the same way, so both routes score the same plane.
            const cPlane plane = cPlane::FromNormalPoint(candidate->normal, candidate->vertices[0].position);
            int front = 0, back = 0, spanning = 0;
            // cPlane::ClassifyPolygon, inlined: this loop is most of a compile's time. A face
            // whose ball lies wholly beyond the tolerance on one side needs no corner measured.
            for (const Ball& b : balls) {
                // Counted as measured whether the ball or the corners decide.
                cornersMeasured += b.count;
                const float centre = Dot(b.centre, plane.normal) - plane.distance;
                // The extra two tolerances keep the quick test on the cautious side: a face near
                // the limit falls through to the corner test.
                if (centre > b.radius + 2 * epsilon) {
                    ++front;
                    continue;
                }
                if (centre < -b.radius - 2 * epsilon) {
                    ++back;
                    continue;
                }
                bool anyFront = false, anyBack = false;
                for (int k = b.first; k < b.first + b.count; ++k) {
                    const float d = Dot(corners[std::size_t(k)], plane.normal) - plane.distance;
                    anyFront = anyFront || d > epsilon;
                    anyBack = anyBack || d < -epsilon;
                }
                // A face within the tolerance on both sides adds to none of the three counts, so
                // lying on the candidate's plane costs nothing.
                spanning += anyFront && anyBack;
                front += anyFront && !anyBack;
                back += anyBack && !anyFront;
            }
            const int score = int(float(std::abs(front - back)) + float(spanning) * options_.splitWeight);
            if (score < best) {
                best = score;
                bestFace = candidate;
            }
            ++scored;
        }
        // A limit of 0 means no limit. Otherwise the search stops after that many scored
        // candidates, but goes on past it while none has been good enough.
        if (options_.candidateLimit != 0 && scored >= options_.candidateLimit && bestFace) break;
    }
    return bestFace;
}

// Tests whether no corner lies in front of any face's plane, and on the way lists which faces lie
// on which plane. With these lists BuildTree can choose splitters and sort faces without measuring
// again. On false convex_ is left inactive, and Compile goes on with the general build.
bool cBSPTree::FindConvexSet() {
    convex_ = ConvexSet();
    if (noConvexSets) return false;
    std::vector<cBSPFace*> faces;
    for (cBSPFace* f = working_.Head(); f; f = f->next) {
        if (f->VertexCount() == 0 || !Plane(f->planeIndex)) return false;
        // The face's position in working_ order. It is the index into the convex_ tables and goes
        // with the face through the build.
        f->convexIndex = int(faces.size());
        faces.push_back(f);
    }
    const float epsilon = PlaneEpsilon();
    // Each face's ball: a face whose ball lies well behind a plane needs no corner measured.
    std::vector<cVector3> centres;
    std::vector<float> radii;
    try {
        // With the room reserved here, the push_back calls in the loop below cannot run out of
        // memory.
        centres.reserve(faces.size());
        radii.reserve(faces.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (const cBSPFace* f : faces) {
        cVector3 c;
        for (const cVertex& v : f->vertices) c += v.position;
        c = c / float(f->VertexCount());
        float r = 0;
        for (const cVertex& v : f->vertices) r = std::max(r, (v.position - c).Length());
        centres.push_back(c);
        radii.push_back(r * (1 + kBallSlack));
    }
    // A tree of boxes over the faces, so a plane's search skips every group wholly behind it
    // (a convex set's planes touch it only about their own faces).
    struct Group {
        cBox box;
        int first, count, left, right;
    };
    std::vector<Group> groups;
    // A permutation of the faces. A group covers a run of it, from first for count entries, and
    // splitting a group reorders that run in place.
    std::vector<int> order(faces.size());
    try {
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
        std::vector<int> pending{0};
        groups.push_back({cBox(), 0, int(order.size()), -1, -1});
        while (!pending.empty()) {
            const int g = pending.back();
            pending.pop_back();
            // Copied out, and groups are named by number, because the push_back calls below may
            // move the vector and leave a reference into it dangling.
            const int first = groups[std::size_t(g)].first, count = groups[std::size_t(g)].count;
            cBox box, middles;
            for (int k = first; k < first + count; ++k) {
                const cBSPFace* f = faces[std::size_t(order[std::size_t(k)])];
                box.AddPoints(f->vertices.data(), f->VertexCount(), sizeof(cVertex), false);
                middles.AddPoint(centres[std::size_t(order[std::size_t(k)])]);
            }
            groups[std::size_t(g)].box = box;
            if (count <= kConvexGroupFaces) continue;
            const cVector3 size = middles.Size();
            // Splits along the axis where the face centres spread widest; equal spreads prefer x,
            // then y.
            const int axis = size.x >= size.y && size.x >= size.z ? 0 : size.y >= size.z ? 1 : 2;
            auto along = [&](int i) {
                const cVector3& c = centres[std::size_t(i)];
                return axis == 0 ? c.x : axis == 1 ? c.y : c.z;
            };
            const int half = count / 2;
            // Divides by rank and not by position, so both halves shrink even when the centres
            // coincide: 11 faces give 5 and 6. This guarantees that the splitting ends.
            std::nth_element(order.begin() + first, order.begin() + first + half, order.begin() + first + count,
                             [&](int a, int b) { return along(a) < along(b); });
            groups[std::size_t(g)].left = int(groups.size());
            groups.push_back({cBox(), first, half, -1, -1});
            groups[std::size_t(g)].right = int(groups.size());
            groups.push_back({cBox(), first + half, count - half, -1, -1});
            pending.push_back(groups[std::size_t(g)].left);
            pending.push_back(groups[std::size_t(g)].right);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // On the plane: every corner within the tolerance; false as soon as one lies in front.
    std::vector<int> stack;
    // Collects the faces lying on a plane, or answers false when the set is not convex about it.
    // The groups are walked with a stack that is shared between calls and reset at the start.
    auto gather = [&](const cPlane& plane, std::vector<int>& on) {
        stack.assign(1, 0);
        while (!stack.empty()) {
            const Group& g = groups[std::size_t(stack.back())];
            stack.pop_back();
            const cVector3& n = plane.normal;
            // The largest signed distance the box reaches along the normal, taking the maximum on
            // axes where the normal is positive and the minimum on the others. For normal (1, 0,
            // 0), distance 6 and a box from x 0 to 4 it is -2, so the whole group lies behind.
            const float reach = (n.x > 0 ? n.x * g.box.maximum.x : n.x * g.box.minimum.x) +
                                (n.y > 0 ? n.y * g.box.maximum.y : n.y * g.box.minimum.y) +
                                (n.z > 0 ? n.z * g.box.maximum.z : n.z * g.box.minimum.z) - plane.distance;
            if (reach < -2 * epsilon) continue;
            if (g.left >= 0) {
                stack.push_back(g.right);
                stack.push_back(g.left);
                continue;
            }
            for (int k = g.first; k < g.first + g.count; ++k) {
                const std::size_t i = std::size_t(order[std::size_t(k)]);
                const cBSPFace* f = faces[i];
                // The ball settles faces well behind the plane. A ball reaching in front proves
                // nothing by itself, so those faces go on to the corners.
                if (Dot(centres[i], plane.normal) - plane.distance + radii[i] < -2 * epsilon) continue;
                bool onPlane = true;
                cornersMeasured += f->VertexCount();
                for (const cVertex& v : f->vertices) {
                    const float d = Dot(v.position, plane.normal) - plane.distance;
                    if (d > epsilon) return false;
                    onPlane = onPlane && d >= -epsilon;
                }
                if (onPlane) on.push_back(f->convexIndex);
            }
        }
        // In list order, as a search through the list finds them.
        std::sort(on.begin(), on.end());
        return true;
    };
    try {
        convex_.onCandidate.assign(faces.size(), -1);
        convex_.onNode.assign(faces.size(), -1);
        // One list number per entry of planes_, so faces sharing a planeIndex gather their node
        // list once.
        std::vector<int> nodeListOf(std::size_t(PlaneCount()), -1);
        // Candidate planes of the same bits gather the same faces: the faces of a grid's side
        // share one list instead of each measuring the whole side again.
        struct PlaneBits {
            // Compared as bits, not as numbers. Values such as 0 and -0 then count as different
            // planes, which costs one more gathering and changes no result.
            std::uint32_t v[4];
            bool operator==(const PlaneBits& o) const { return std::equal(v, v + 4, o.v); }
        };
        struct HashBits {
            std::size_t operator()(const PlaneBits& b) const {
                std::size_t h = 0;
                for (std::uint32_t w : b.v) h = h * 0x9E3779B97F4A7C15ull + w;
                return h;
            }
        };
        std::unordered_map<PlaneBits, int, HashBits> candidateListOf;
        // Returns the new list's number, or -1 when a corner lies in front. The list left half
        // filled then does no harm, since the caller throws away the whole set.
        auto newList = [&](const cPlane& plane) {
            convex_.lists.emplace_back();
            return gather(plane, convex_.lists.back()) ? int(convex_.lists.size() - 1) : -1;
        };
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const cBSPFace* f = faces[i];
            // Each face needs two lists, as its two planes can differ slightly: this one through
            // its first corner serves the scoring, and the shared plane from planes_ serves the
            // sorting in BuildTree.
            const cPlane candidate = cPlane::FromNormalPoint(f->normal, f->vertices[0].position);
            PlaneBits bits;
            std::memcpy(&bits.v[0], &candidate.normal.x, 4);
            std::memcpy(&bits.v[1], &candidate.normal.y, 4);
            std::memcpy(&bits.v[2], &candidate.normal.z, 4);
            std::memcpy(&bits.v[3], &candidate.distance, 4);
            auto known = candidateListOf.find(bits);
            int& onPlane = nodeListOf[std::size_t(f->planeIndex)];
            if (known != candidateListOf.end()) {
                convex_.onCandidate[i] = known->second;
            } else if ((convex_.onCandidate[i] = newList(candidate)) >= 0) {
                candidateListOf.emplace(bits, convex_.onCandidate[i]);
            }
            if (onPlane < 0 && convex_.onCandidate[i] >= 0) onPlane = newList(*Plane(f->planeIndex));
            convex_.onNode[i] = onPlane;
            // One face with something in front of it is enough: the set is not convex and the
            // tables are dropped.
            if (convex_.onCandidate[i] < 0 || onPlane < 0) {
                convex_ = ConvexSet();
                return false;
            }
        }
        // A face is gone once a node has sent it to the front, so it no longer counts in scores.
        // The marks are compared with a stamp that changes from node to node.
        convex_.gone.assign(faces.size(), 0);
        convex_.mark.assign(faces.size(), 0);
    } catch (const std::bad_alloc&) {
        convex_ = ConvexSet();
        return false;
    }
    // Set last, so the build sees the tables as usable only when they are complete.
    convex_.active = true;
    return true;
}

// Makes the same choice as SelectSplitter from the prepared lists. It relies on the list at hand
// being just the faces not yet gone. For a cube of 12 triangles each candidate has 2 faces on its
// plane and scores 12 - 2 = 10; at the next node the scores are 10 - 2 = 8.
cBSPFace* cBSPTree::SelectConvexSplitter(cBSPFace* head, int listSize) {
    // As SelectSplitter scores: nothing lies in front or across, so a candidate's score is the
    // count of the list's faces not on its plane.
    int best = kSplitterScoreStart;
    cBSPFace* bestFace = nullptr;
    int scored = 0;
    for (cBSPFace* candidate = head; candidate; candidate = candidate->next) {
        if (!candidate->usedAsSplitter && candidate->VertexCount() > 0) {
            int on = 0;
            for (int j : convex_.lists[std::size_t(convex_.onCandidate[std::size_t(candidate->convexIndex)])])
                on += !convex_.gone[std::size_t(j)];
            const int score = listSize - on;
            if (score < best) {
                best = score;
                bestFace = candidate;
            }
            ++scored;
        }
        if (options_.candidateLimit != 0 && scored >= options_.candidateLimit && bestFace) break;
    }
    return bestFace;
}

// Copies the normals and corners of the working faces into flat arrays for CellIsSolid, because
// the build cuts and moves the faces themselves. Face i owns the corners from first[i] up to
// first[i + 1], so a triangle and a quad give 0, 3, 7. The closing entry saves a special case for
// the last face.
bool cBSPTree::KeepSurface() {
    surface_ = Surface();
    try {
        for (const cBSPFace* f = working_.Head(); f; f = f->next) {
            surface_.first.push_back(int(surface_.corners.size()));
            surface_.normals.push_back(f->normal);
            for (const cVertex& v : f->vertices) surface_.corners.push_back(v.position);
        }
        surface_.first.push_back(int(surface_.corners.size()));
    } catch (const std::bad_alloc&) {
        surface_ = Surface();
        return false;
    }
    return true;
}

// Answers whether the space in front of these faces is inside some solid, by adding up how far the
// whole original surface winds round a point on the largest face. A list with no face of three
// corners or more counts as solid.
bool cBSPTree::CellIsSolid(const FaceChain& list) const {
    // Measured at the middle of the list's largest face, on the cell's side: faces on its plane
    // count half a turn each where they hold the point (seen from their front, leaving a solid,
    // minus; from behind plus), every other face its solid angle.
    const cBSPFace* largest = nullptr;
    float most = -1;
    for (const cBSPFace* f = list.Head(); f; f = f->next) {
        if (f->VertexCount() >= 3 && f->Area() > most) {
            most = f->Area();
            largest = f;
        }
    }
    if (!largest) return true;
    // A face a few tolerances wide has its middle too near its edges to tell the sides apart:
    // such a cell stays solid, as the build always took it.
    float longest = 0;
    for (int k = 0; k < largest->VertexCount(); ++k) {
        const cVector3 edge = largest->vertices[std::size_t((k + 1) % largest->VertexCount())].position -
                              largest->vertices[std::size_t(k)].position;
        longest = std::max(longest, edge.Length());
    }
    // Twice the area over the longest edge is the height of a triangle and a measure of width for
    // other faces. A triangle with area 0.05 and longest edge 10 is 0.01 wide. The test is written
    // as a product, so an edge length of zero is not divided by.
    if (2 * most < kCellFaceWidth * PlaneEpsilon() * longest) return true;
    cVector3 centre;
    for (const cVertex& v : largest->vertices) centre += v.position;
    centre = centre / float(largest->VertexCount());
    const cPlane plane = cPlane::FromNormalPoint(largest->normal, centre);
    const float epsilon = PlaneEpsilon();
    const double cx = centre.x, cy = centre.y, cz = centre.z;
    // One full turn is a whole sphere. At the middle of a lone cube's outward face, the five other
    // sides add 0.5 and the face itself takes 0.5 away: 0, empty. If a second cube touches there,
    // its facing side adds 0.5 and its other sides 0.5: 1, solid.
    double turns = 0;
    for (std::size_t face = 0; face + 1 < surface_.first.size(); ++face) {
        const int first = surface_.first[face], end = surface_.first[face + 1];
        if (end - first < 3) continue;
        bool onPlane = true;
        for (int k = first; k < end && onPlane; ++k)
            onPlane = std::fabs(plane.DistanceTo(surface_.corners[std::size_t(k)])) <= epsilon;
        if (onPlane) {
            // Each edge's side measured from the point alone, so two faces sharing the edge
            // see it exactly opposite and no point counts in both or neither.
            const bool facing = Dot(surface_.normals[face], plane.normal) > 0;
            bool holds = true;
            for (int k = first; k < end && holds; ++k) {
                const cVector3& a = surface_.corners[std::size_t(k)];
                const cVector3& b = surface_.corners[std::size_t(k + 1 < end ? k + 1 : first)];
                const float side = Dot(Cross(a - centre, b - centre), plane.normal);
                // For a face with the same facing, the point must lie to the left of each edge as
                // seen from the front; for an opposite one the signs turn round. A point exactly
                // on an edge counts as outside.
                holds = facing ? side > 0 : side < 0;
            }
            if (holds) turns += facing ? -0.5 : 0.5;
            continue;
        }
        // Van Oosterom and Strackee's solid angle of each triangle of the fan.
        const cVector3& p0 = surface_.corners[std::size_t(first)];
        const double ax = p0.x - cx, ay = p0.y - cy, az = p0.z - cz;
        const double la = std::sqrt(ax * ax + ay * ay + az * az);
        for (int k = first + 1; k + 1 < end; ++k) {
            const cVector3& p1 = surface_.corners[std::size_t(k)];
            const cVector3& p2 = surface_.corners[std::size_t(k + 1)];
            const double bx = p1.x - cx, by = p1.y - cy, bz = p1.z - cz;
            const double qx = p2.x - cx, qy = p2.y - cy, qz = p2.z - cz;
            const double lb = std::sqrt(bx * bx + by * by + bz * bz), lc = std::sqrt(qx * qx + qy * qy + qz * qz);
            const double triple = ax * (by * qz - bz * qy) + ay * (bz * qx - bx * qz) + az * (bx * qy - by * qx);
            const double below = la * lb * lc + (ax * bx + ay * by + az * bz) * lc +
                                 (ax * qx + ay * qy + az * qz) * lb + (bx * qx + by * qy + bz * qz) * la;
            // The arctangent gives half the solid angle, hence the 2, and 4 pi is the whole
            // sphere. Three corners at unit distance along x, y and z give triple 1 and below 1,
            // so 2 * (pi / 4) / (4 pi) = 1/8 of a turn. atan2 also copes with below being zero or
            // negative, where a plain quotient would fail.
            turns += 2 * std::atan2(triple, below) / (4 * 3.14159265358979323846);
        }
    }
    // The sums come out near 0 for empty space and near 1 inside a solid, so the middle leaves
    // room for rounding on both sides.
    return turns >= 0.5;
}

// Moves what is left of a list into orphans_, where the faces stay until Release clears it. The
// list comes out empty even when memory is short.
void cBSPTree::Orphan(FaceChain& list) {
    while (std::unique_ptr<cBSPFace> f = list.PopFront()) {
        try {
            orphans_.push_back(std::move(f));
        } catch (const std::bad_alloc&) {
            // Destroyed here instead: the orphan list only exists so that nothing leaks.
        }
    }
}

// In mode 0 the leaf notes the source numbers, which point at the uncut copies, and the pieces are
// destroyed. In the other modes the pieces themselves move into faces_. On failure the faces are
// still in the list, and the caller must put them away.
bool cBSPTree::MakeLeaf(int leafIndex, FaceChain& list) {
    cBSPLeaf* leaf = Leaf(leafIndex);
    if (options_.mode == 0) {
        if (!leaf->AddFaces(list.Head())) return false;
        while (list.PopFront()) --faceCounter_;
        return true;
    }
    int position = FaceCount();
    // The faces get the positions they are about to take in faces_: with 5 there already, a list
    // of 3 gets 5, 6 and 7. This must come before AddFaces, which stores the numbers, and the
    // popping below keeps the same order.
    for (cBSPFace* f = list.Head(); f; f = f->next) f->sourceIndex = position++;
    if (!leaf->AddFaces(list.Head())) return false;
    try {
        // Room is made before the first face moves, so the moves that follow cannot fail halfway.
        faces_.reserve(faces_.size() + std::size_t(position - FaceCount()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    while (std::unique_ptr<cBSPFace> f = list.PopFront()) faces_.push_back(std::move(f));
    return true;
}

// Expects node 0 to exist. Each step picks a splitter, sorts the list into front and back, makes
// the front a leaf when its faces are all used up as splitters, and leaves the back for a later
// task. Returns 0 or the code of the failure; on failure the faces still held go to orphans_, and
// the nodes and leaves made so far remain.
int cBSPTree::BuildTree(FaceChain input) {
    // A build task names a node already made; a back task makes the node behind a finished
    // front side, so node and leaf numbers come out as a depth-first build, front first.
    // Each list's length and whether its faces all lie on nodes' planes already are counted
    // as it is sorted, so a node walks its list once.
    struct Task {
        int node;
        bool back;
        FaceChain list;
        int size;
        bool allUsed;
    };
    std::vector<Task> stack;
    int inputSize = 0;
    for (const cBSPFace* f = input.Head(); f; f = f->next) ++inputSize;
    stack.push_back({0, false, std::move(input), inputSize, false});
    int result = 0;
    // Puts away the lists in hand as well as those still waiting on the stack, then sets the code
    // that the caller returns.
    auto fail = [&](int value, std::initializer_list<FaceChain*> held) {
        for (FaceChain* list : held) Orphan(*list);
        for (Task& t : stack) Orphan(t.list);
        stack.clear();
        result = value;
    };
    while (!stack.empty()) {
        Task task = std::move(stack.back());
        stack.pop_back();
        cBSPNode* node = Node(task.node);
        if (task.back) {
            FaceChain& back = task.list;
            const bool allUsed = !back.Empty() && task.allUsed;
            // Faces already on a node's plane alone bound the cell from its side: it lies in
            // front of them, empty unless another solid touches them there. An empty one is
            // closed by a node on their plane with the cell as its front leaf.
            if (options_.removeBack && allUsed && !CellIsSolid(back)) {
                if (!AddNode()) {
                    fail(1, {&back});
                    return result;
                }
                const int closing = NodeCount() - 1;
                node->back = closing;
                cBSPNode* made = Node(closing);
                // The closing node takes the plane of the list's first face. Its back is solid,
                // and the faces go into the leaf in front.
                made->planeIndex = back.Head()->planeIndex;
                made->back = -1;
                if (!AddLeaf()) {
                    fail(1, {&back});
                    return result;
                }
                made->front = -LeafCount();
                if (!MakeLeaf(LeafCount() - 1, back)) {
                    fail(1, {&back});
                    return result;
                }
                continue;
            }
            // Here the cell was found solid, so its faces bound nothing visible. They move to
            // removed_, which empties the list and lets the next test close this side as solid.
            // Their corners go into the node's box now, because no leaf below will bring them in.
            if (options_.removeBack && allUsed) {
                while (std::unique_ptr<cBSPFace> f = back.PopFront()) {
                    node->bounds.AddPoints(f->vertices.data(), f->VertexCount(), sizeof(cVertex), false);
                    --faceCounter_;
                    if (!Append(removed_, std::move(f))) {
                        fail(1, {&back});
                        return result;
                    }
                }
            }
            if (back.Empty()) {
                node->back = -1;
                continue;
            }
            if (!AddNode()) {
                fail(1, {&back});
                return result;
            }
            node->back = NodeCount() - 1;
            stack.push_back({node->back, false, std::move(back), task.size, false});
            continue;
        }
        FaceChain& list = task.list;
        const int listSize = task.size;
        cBSPFace* splitter = convex_.active ? SelectConvexSplitter(list.Head(), listSize)
                                            : SelectSplitter(list.Head(), listSize);
        // The node gets no plane and no children. Its faces still widen its box before they are
        // put away, and the rest of the stack goes on.
        if (!splitter) {
            for (const cBSPFace* f = list.Head(); f; f = f->next)
                node->bounds.AddPoints(f->vertices.data(), f->VertexCount(), sizeof(cVertex), false);
            Orphan(list);
            result = kNoSplitter;
            continue;
        }
        splitter->usedAsSplitter = 1;
        node->planeIndex = splitter->planeIndex;
        const cPlane plane = *Plane(node->planeIndex);
        FaceChain front, back;
        int frontSize = 0, backSize = 0;
        bool frontUsed = true, backUsed = true;
        if (convex_.active) {
            // A new stamp makes the marks of earlier nodes stale at once, so the mark array need
            // not be cleared for each node.
            ++convex_.stamp;
            for (int j : convex_.lists[std::size_t(convex_.onNode[std::size_t(splitter->convexIndex)])])
                convex_.mark[std::size_t(j)] = convex_.stamp;
        }
        // Tells a face's side by the cheapest means that settles it: the same planeIndex, then the
        // convex marks, then measuring. In a convex set an unmarked face must be behind, as
        // FindConvexSet found nothing in front or across.
        auto sideOf = [&](const cBSPFace& f) {
            if (f.planeIndex == node->planeIndex) return kOnPlane;
            if (convex_.active) return convex_.mark[std::size_t(f.convexIndex)] == convex_.stamp ? kOnPlane : kBack;
            cornersMeasured += f.VertexCount();
            return plane.ClassifyPolygon(f.vertices.data(), f.VertexCount(), sizeof(cVertex));
        };
        auto toFront = [&](std::unique_ptr<cBSPFace> f) {
            ++frontSize;
            // Stays true while the faces sent here are all used as splitters. One unused face
            // turns it false for good, and the side then needs a further node.
            frontUsed = frontUsed && f->usedAsSplitter;
            front.PushFront(std::move(f));
        };
        auto toBack = [&](std::unique_ptr<cBSPFace> f) {
            ++backSize;
            backUsed = backUsed && f->usedAsSplitter;
            back.PushFront(std::move(f));
        };
        while (std::unique_ptr<cBSPFace> f = list.PopFront()) {
            const PlaneSide side = sideOf(*f);
            if (side == kFront) {
                toFront(std::move(f));
            } else if (side == kBack) {
                toBack(std::move(f));
            } else if (side == kOnPlane) {
                // A face on the node's plane can add no new division, so it is not offered as a
                // splitter again. The splitter itself passes here too and goes to the front, so
                // each node uses up at least one face and the build comes to an end.
                f->usedAsSplitter = 1;
                const cPlane* own = Plane(f->planeIndex);
                // Faces with the plane's facing border the space in front and go there; opposite
                // ones border the space behind.
                const bool same = own && plane.SameFacing(*own);
                if (same && convex_.active) convex_.gone[std::size_t(f->convexIndex)] = 1;
                if (same) {
                    toFront(std::move(f));
                } else {
                    toBack(std::move(f));
                }
            } else {
                std::unique_ptr<cBSPFace> a = NewBSPFace(), b = NewBSPFace();
                const int split = a && b ? f->SplitBSPFace(plane, a.get(), b.get()) : 1;
                if (split != 0) {
                    // Put back first, so that the face is put away with the others and not
                    // destroyed alone.
                    list.PushFront(std::move(f));
                    fail(split, {&list, &front, &back});
                    return result;
                }
                // Cutting computes new corners with rounding. Moving both halves back onto their
                // own plane keeps the error from growing over repeated cuts.
                MovePlaneOnto(*a);
                MovePlaneOnto(*b);
                ++faceCounter_;
                toFront(std::move(a));
                toBack(std::move(b));
            }
        }
        const int self = task.node;
        // The back waits beneath the front's task, so the whole front subtree is built and
        // numbered before it.
        stack.push_back({self, true, std::move(back), backSize, backUsed});
        if (frontUsed) {
            if (!AddLeaf()) {
                fail(1, {&front});
                return result;
            }
            // Leaves are stored as minus the number less one: the first leaf, number 0, gives -1.
            // Zero and up stay free for node numbers.
            Node(self)->front = -LeafCount();
            if (!MakeLeaf(LeafCount() - 1, front)) {
                fail(1, {&front});
                return result;
            }
        } else {
            if (!AddNode()) {
                fail(1, {&front});
                return result;
            }
            Node(self)->front = NodeCount() - 1;
            stack.push_back({NodeCount() - 1, false, std::move(front), frontSize, false});
        }
    }
    // Each node's box holds the boxes below it (children follow their parents in the list) and
    // the faces it dropped.
    for (int n = NodeCount() - 1; n >= 0; --n) {
        cBSPNode* node = Node(n);
        if (!node) continue;
        const cBox* front = node->front >= 0 ? (Node(node->front) ? &Node(node->front)->bounds : nullptr)
                                             : (Leaf(-node->front - 1) ? &Leaf(-node->front - 1)->bounds : nullptr);
        const cBox* back = node->back >= 0 && Node(node->back) ? &Node(node->back)->bounds : nullptr;
        for (const cBox* below : {front, back}) {
            // A box that took in no point still has its minimum above its maximum; adding those
            // two corners would spoil the parent's box.
            if (!below || below->minimum.x > below->maximum.x) continue;
            node->bounds.AddPoint(below->minimum);
            node->bounds.AddPoint(below->maximum);
        }
    }
    // Finding no splitter at some node is no failure of the build, so it is reported as success.
    return result == kNoSplitter ? 0 : result;
}

// Turns the working faces into the tree, and empties working_ in doing so. The planes come first,
// since every later step reads planeIndex or the flattened corners. The surface copy and the
// convex test need working_ whole and so come before the build. Returns 0 on success and 1 when
// there are no faces.
int cBSPTree::Compile() {
    if (working_.Empty()) return 1;
    if (const int prepared = PreparePlanes(); prepared != 0) return prepared;
    if (!AddNode()) return 1;
    if (statistics_) {
        // Taken before the build, which raises the counter at a cut and lowers it as faces are
        // dropped.
        statistics_[0] = faceCounter_;
        statistics_[3] = PlaneCount();
    }
    if (!KeepSurface()) return 1;
    // A convex set is a chain built without measuring every face against every candidate.
    FindConvexSet();
    FaceChain list = std::move(working_);
    // A build that ran out of memory is reported, not handed on as a partial tree.
    const int built = BuildTree(std::move(list));
    // The lists and the surface copy serve the build alone, and are freed before its result is
    // looked at, so a failed build frees them too.
    convex_ = ConvexSet();
    surface_ = Surface();
    if (built != 0) return built;
    if (statistics_) {
        statistics_[1] = FaceCount();
        statistics_[2] = NodeCount();
        statistics_[4] = LeafCount();
    }
    bounds_.Reset();
    for (const auto& f : faces_) {
        if (f) bounds_.AddPoints(f->vertices.data(), f->VertexCount(), sizeof(cVertex), false);
    }
    return 0;
}

// Sends the other tree's faces down this one and marks as deleted those ending in solid space, or
// in empty space when clipInside is false. Pieces are added to the other tree's faces_, which owns
// them; the chains used here merely link them through next. A total in kept is added to, not
// reset, so the caller sets its start. Returns 0, a failure code, or kClipPastLimit.
int cBSPTree::ClipTree(cBSPTree* other, bool clipInside, bool coplanarBack, int nodeIndex, cBSPFace* list,
                       int keptLimit, int* kept, std::vector<std::uint8_t>* keptSources) {
    if (!other || faces_.empty() || other->faces_.empty()) return 1;
    // With sources counted, each piece knows the face of the other tree it came from.
    std::unordered_map<const cBSPFace*, int> sourceOf;
    // Without keptSources the measure is triangles. With it, it is source faces not counted
    // before: a face cut into three kept pieces adds 1, not 3. A piece without a known source adds
    // 1 of its own.
    auto count = [&](const cBSPFace* head) {
        if (!keptSources) return KeptTriangles(head);
        int sources = 0;
        for (const cBSPFace* f = head; f; f = f->next) {
            const auto found = sourceOf.find(f);
            if (found == sourceOf.end()) {
                ++sources;
                continue;
            }
            const std::size_t at = std::size_t(found->second);
            if (at >= keptSources->size()) keptSources->resize(at + 1, 0);
            if (!(*keptSources)[at]) ++sources;
            (*keptSources)[at] = 1;
        }
        return sources;
    };
    if (keptSources) {
        try {
            for (int i = 0; i < other->FaceCount(); ++i)
                if (const cBSPFace* f = other->Face(i)) sourceOf.emplace(f, i);
        } catch (const std::bad_alloc&) {
            return 1;
        }
    }
    // Without a list given, the other tree's whole face list is chained in order. Clearing the
    // fragment numbers makes RestoreSplitFaces see the cuts of this run and not those of an
    // earlier one.
    if (!list) {
        cBSPFace* tail = nullptr;
        for (const auto& f : other->faces_) {
            if (!f) continue;
            f->frontFragment = f->backFragment = -1;
            f->next = nullptr;
            (tail ? tail->next : list) = f.get();
            tail = f.get();
        }
    }
    struct Task {
        int node;
        cBSPFace* list;
    };
    std::vector<Task> stack{{nodeIndex, list}};
    while (!stack.empty()) {
        const Task task = stack.back();
        stack.pop_back();
        const cBSPNode* node = Node(task.node);
        const cPlane* plane = node ? Plane(node->planeIndex) : nullptr;
        if (!plane) {  // a node left without a plane keeps what reaches it
            if (kept && (*kept += count(task.list)) > keptLimit) return kClipPastLimit;
            continue;
        }
        cBSPFace* front = nullptr;
        cBSPFace* back = nullptr;
        auto push = [](cBSPFace*& head, cBSPFace* f) {
            f->next = head;
            head = f;
        };
        for (cBSPFace* f = task.list; f;) {
            // Read before the face is sorted, because push overwrites its next.
            cBSPFace* following = f->next;
            if (f->deleted) {
                f = following;
                continue;
            }
            ++facesClipped;
            switch (plane->ClassifyPolygon(f->vertices.data(), f->VertexCount(), sizeof(cVertex))) {
                case kFront: push(front, f); break;
                case kBack: push(back, f); break;
                case kOnPlane: {
                    cPlane own;
                    own.normal = f->normal;
                    // coplanarBack decides where a face on the plane goes when both face the same
                    // way. An opposite one goes to the back in either case.
                    const bool same = plane->SameFacing(own);
                    push(same && !coplanarBack ? front : back, f);
                    break;
                }
                default: {
                    std::unique_ptr<cBSPFace> a = NewBSPFace(), b = NewBSPFace();
                    if (!a || !b) return 1;
                    if (const int split = f->SplitBSPFace(*plane, a.get(), b.get()); split != 0) return split;
                    // Append takes over both halves, so plain pointers are kept for the map and
                    // the chains.
                    cBSPFace* pa = a.get();
                    cBSPFace* pb = b.get();
                    if (!Append(other->faces_, std::move(a))) return 1;
                    if (!Append(other->faces_, std::move(b))) return 1;
                    // The cut face stays in the list, marked deleted, with the positions of its
                    // halves. If there were 8 faces, these are 8 and 9. RestoreSplitFaces uses
                    // them to undo the cut.
                    f->deleted = 1;
                    f->frontFragment = other->FaceCount() - 2;
                    f->backFragment = other->FaceCount() - 1;
                    if (keptSources) {
                        const auto found = sourceOf.find(f);
                        try {
                            if (found != sourceOf.end()) {
                                // Copied before the first emplace, which may rehash the map and
                                // leave found invalid for the second.
                                const int source = found->second;
                                sourceOf.emplace(pa, source);
                                sourceOf.emplace(pb, source);
                            }
                        } catch (const std::bad_alloc&) {
                            return 1;
                        }
                    }
                    push(front, pa);
                    push(back, pb);
                    break;
                }
            }
            f = following;
        }
        // At a side that ends the walk, the faces are either dropped here or counted as kept
        // below. clipInside chooses which of solid and empty space does the dropping.
        if (clipInside && node->back < 0) {
            for (cBSPFace* f = back; f; f = f->next) f->deleted = 1;
            back = nullptr;
        }
        if (!clipInside && node->front < 0) {
            for (cBSPFace* f = front; f; f = f->next) f->deleted = 1;
            front = nullptr;
        }
        // What reaches kept space stays to the end: past the limit the rest of the walk is
        // not needed to know the result is too large.
        if (kept) {
            if (clipInside && node->front < 0) *kept += count(front);
            if (!clipInside && node->back < 0) *kept += count(back);
            if (*kept > keptLimit) return kClipPastLimit;
        }
        // Back pushed first, so the front side is clipped first, as a recursive walk would.
        if (back && node->back >= 0) stack.push_back({node->back, back});
        if (front && node->front >= 0) stack.push_back({node->front, front});
    }
    return 0;
}

// Undoes cuts that turned out not to matter, where both halves survived. Going backward handles
// nested cuts: if 3 became 8 and 9, and 9 became 10 and 11, then 9 is restored first and 3 can
// follow from 8 and 9. If one piece was clipped away, the faces it was cut from stay cut.
void cBSPTree::RestoreSplitFaces() {
    for (int i = FaceCount() - 1; i >= 0; --i) {
        cBSPFace* f = Face(i);
        if (!f || f->frontFragment == -1) continue;
        cBSPFace* a = Face(f->frontFragment);
        cBSPFace* b = Face(f->backFragment);
        if (!a || !b || a->deleted || b->deleted) continue;
        f->deleted = 0;
        a->deleted = 1;
        b->deleted = 1;
    }
}

// A face across a plane is not cut but goes whole down both sides. The answer therefore leans
// toward true, and can be true for a face that merely passes near a solid. A missing face or start
// node gives false.
bool cBSPTree::FaceTouchesSolid(const cPolygon* face, int nodeIndex) const {
    if (!face || !Node(nodeIndex)) return false;
    // Any one path into solid space answers true; the order of the search does not matter.
    std::vector<int> stack{nodeIndex};
    while (!stack.empty()) {
        const cBSPNode* node = Node(stack.back());
        stack.pop_back();
        const cPlane* plane = node ? Plane(node->planeIndex) : nullptr;
        if (!plane) continue;
        switch (plane->ClassifyPolygon(face->vertices.data(), face->VertexCount(), sizeof(cVertex))) {
            case kFront:
                if (node->front >= 0) stack.push_back(node->front);
                break;
            case kBack:
                if (node->back < 0) return true;
                stack.push_back(node->back);
                break;
            // A face on the plane is treated like one across it, so lying on the surface of a
            // solid counts as touching.
            default:
                if (node->back < 0) return true;
                if (node->front >= 0) stack.push_back(node->front);
                stack.push_back(node->back);
                break;
        }
    }
    return false;
}

// Tests the other tree's faces against this tree from its root and stops at the first that
// touches. The test runs one way: faces of this tree are not tried against the other.
bool cBSPTree::AnyFaceTouchesSolid(const cBSPTree* other) const {
    if (!other) return false;
    for (const auto& f : other->faces_) {
        if (f && FaceTouchesSolid(f.get(), 0)) return true;
    }
    return false;
}

// Follows a single path down and gives the leaf's number, or -1 in solid space, at a node without
// a plane or in an empty tree. A front of -4 decodes to leaf 3.
int cBSPTree::LeafAt(const cVector3& point) const {
    int index = 0;
    for (;;) {
        const cBSPNode* node = Node(index);
        const cPlane* plane = node ? Plane(node->planeIndex) : nullptr;
        if (!plane) return -1;
        // A point on the plane counts as in front, so a point on the surface of a solid gets the
        // leaf before it.
        if (plane->ClassifyPoint(point) == kBack) {
            if (node->back < 0) return -1;
            index = node->back;
        } else {
            if (node->front < 0) return -node->front - 1;
            index = node->front;
        }
    }
}

// Follows the centre down the tree and also takes the other side of each plane nearer than the
// radius. Planes are tested one at a time, so near an outer edge or corner of a solid the answer
// can be true a little before the sphere reaches it.
bool cBSPTree::SphereTouchesSolid(const cVector3& point, float radius) const {
    if (!Node(0)) return false;
    std::vector<int> stack{0};
    while (!stack.empty()) {
        const cBSPNode* node = Node(stack.back());
        stack.pop_back();
        const cPlane* plane = node ? Plane(node->planeIndex) : nullptr;
        if (!plane) continue;
        const float d = plane->DistanceTo(point);
        const bool onBack = plane->ClassifyPoint(point) == kBack;
        // With radius 2 and the centre 1.5 in front, both sides are searched. At a distance of
        // exactly 2 the sphere does not cross.
        const bool crosses = std::fabs(d) < radius;
        if (onBack || crosses) {
            if (node->back < 0) return true;
            stack.push_back(node->back);
        }
        if ((!onBack || crosses) && node->front >= 0) stack.push_back(node->front);
    }
    return false;
}

// Copies the tree's faces that are not deleted and have at least three corners into the mesh,
// either added to its faces or in place of them. A tree with no such face still succeeds, and the
// bounds are computed again in that case too.
bool cMesh::AddTreeFaces(const cBSPTree* tree, bool clearFirst) {
    if (!tree) return false;
    if (clearFirst) Release();
    int count = 0;
    for (int i = 0; i < tree->FaceCount(); ++i) {
        const cBSPFace* f = tree->Face(i);
        // This condition must match the one in the copying loop: the count fixes how many faces
        // are made, and at walks through exactly those.
        count += f && !f->deleted && f->VertexCount() > 2;
    }
    if (count > 0) {
        int at = AddFaces(count);
        if (at < 0) return false;
        for (int i = 0; i < tree->FaceCount(); ++i) {
            const cBSPFace* f = tree->Face(i);
            if (!f || f->deleted || f->VertexCount() <= 2) continue;
            // The cast relies on AddFaces having made faces and not plain polygons at these
            // positions.
            auto* copy = static_cast<cFace*>(polygons[std::size_t(at++)].get());
            copy->CopyFaceFields(*f);
            try {
                copy->vertices = f->vertices;
            } catch (const std::bad_alloc&) {
                return false;
            }
        }
    }
    ComputeBounds();
    return true;
}

}  // namespace vantor::objects::bsp

// Counts the faces ClipTree has sorted against a plane on the calling thread. A face is counted
// again at each node it reaches, so the number measures work, not distinct faces.
long long vantor::testing::BspFacesClipped() { return vantor::objects::bsp::facesClipped; }
void vantor::testing::ResetBspFacesClipped() { vantor::objects::bsp::facesClipped = 0; }
// Also counts corners that a ball test spared in SelectSplitter, so the number shows how much was
// compared and not the arithmetic done.
long long vantor::testing::BspCornersMeasured() { return vantor::objects::bsp::cornersMeasured; }
void vantor::testing::ResetBspCornersMeasured() { vantor::objects::bsp::cornersMeasured = 0; }
// Stays in force on the calling thread until it is set back, as does the switch below.
void vantor::testing::BuildConvexSetsAsAnyOther(bool on) { vantor::objects::bsp::noConvexSets = on; }
void vantor::testing::ScoreSplittersOnWholeLists(bool on) { vantor::objects::bsp::wholeLists = on; }
