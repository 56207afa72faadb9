// Angle-weighted vertex normals, smoothed across positions within the crease angle.
#include "platform/d3dxmath/d3dx_normals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace vantor::d3dx {

// Named, not anonymous: the pose normals' state holds its sums.
namespace normals_detail {

struct Sum {
    double x = 0, y = 0, z = 0;
    void Add(const Sum& s, double w) { x += s.x * w, y += s.y * w, z += s.z * w; }
    double Length() const { return std::sqrt(x * x + y * y + z * z); }
};

Sum Minus(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return {double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z};
}
double Dot(const Sum& a, const Sum& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Sum Negative(const Sum& s) { return {-s.x, -s.y, -s.z}; }

// The angle between two edges leaving a corner, of lengths la and lb.
double CornerAngle(const Sum& a, const Sum& b, double la, double lb) {
    if (!(la > 0) || !(lb > 0)) return 0;
    return std::acos(std::clamp(Dot(a, b) / (la * lb), -1.0, 1.0));
}

bool SetUnit(const Sum& s, D3DXVECTOR3& out) {
    const double length = s.Length();
    if (!(length > 0) || !std::isfinite(length)) return false;
    out = D3DXVECTOR3(float(s.x / length), float(s.y / length), float(s.z / length));
    return true;
}

using Key = std::array<std::uint32_t, 3>;
// Positions equal as floats compare equal (-0 is 0).
Key PositionKey(const D3DXVECTOR3& p) {
    float f[3] = {p.x == 0 ? 0.0f : p.x, p.y == 0 ? 0.0f : p.y, p.z == 0 ? 0.0f : p.z};
    Key k;
    std::memcpy(k.data(), f, 12);
    return k;
}
bool Same(const Key& a, const Key& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
std::size_t KeyHash(const Key& k) {
    return std::size_t(k[0]) * 73856093u ^ std::size_t(k[1]) * 19349663u ^ std::size_t(k[2]) * 83492791u;
}

// The group number of a position in an open-addressed table of a power-of-two size (empty slots
// ~0u): a new key takes the next number, and `added` says so.
std::uint32_t FindOrAddKey(std::vector<std::uint32_t>& table, std::vector<Key>& keys, const Key& key, bool& added) {
    const std::size_t mask = table.size() - 1;
    std::size_t slot = KeyHash(key) & mask;
    while (table[slot] != ~0u && !Same(keys[table[slot]], key)) slot = (slot + 1) & mask;
    added = table[slot] == ~0u;
    if (added) {
        table[slot] = std::uint32_t(keys.size());
        keys.push_back(key);
    }
    return table[slot];
}

struct Scratch {
    std::vector<Sum> own;
    std::vector<double> lengths;
    std::vector<std::uint32_t> table, group, starts, members;
    std::vector<Key> keys;
};

// The vertices of each position together: members[starts[g] .. starts[g + 1]) are those of
// group g in rising order. An open-addressed table of group numbers, found by the position.
void GroupByPosition(const D3DXVECTOR3* positions, std::size_t count, Scratch& s) {
    constexpr std::uint32_t kEmpty = ~0u;
    std::size_t slots = 16;
    while (slots < count * 2) slots *= 2;
    s.table.assign(slots, kEmpty);
    s.group.resize(count);
    s.keys.clear();
    s.starts.assign(1, 0);
    for (std::size_t v = 0; v < count; ++v) {
        bool added = false;
        s.group[v] = FindOrAddKey(s.table, s.keys, PositionKey(positions[v]), added);
        if (added) s.starts.push_back(0);
        ++s.starts[s.group[v] + 1];
    }
    for (std::size_t g = 1; g < s.starts.size(); ++g) s.starts[g] += s.starts[g - 1];
    s.members.resize(count);
    s.table.assign(s.keys.size(), 0);  // now the count placed of each group
    for (std::size_t v = 0; v < count; ++v) {
        const std::uint32_t g = s.group[v];
        s.members[s.starts[g] + s.table[g]++] = std::uint32_t(v);
    }
}

// Each vertex's own sum: every triangle's unit normal weighted by its angle at the corner.
void AddCornerNormals(const D3DXVECTOR3* positions, std::size_t count, const std::uint32_t* corners,
                      std::size_t triangleCount, std::vector<Sum>& own) {
    own.assign(count, Sum{});
    for (std::size_t t = 0; corners && t < triangleCount; ++t) {
        const std::uint32_t c[3] = {corners[t * 3], corners[t * 3 + 1], corners[t * 3 + 2]};
        if (c[0] >= count || c[1] >= count || c[2] >= count) continue;
        // The edges leaving each corner: edge[k] runs from corner k to the next, and the edge
        // to the corner before is the one ending at k turned round (exactly: a difference and
        // its negative round alike), so each length is taken once.
        const Sum edge[3] = {Minus(positions[c[1]], positions[c[0]]), Minus(positions[c[2]], positions[c[1]]),
                             Minus(positions[c[0]], positions[c[2]])};
        const double lengths[3] = {edge[0].Length(), edge[1].Length(), edge[2].Length()};
        const Sum& e1 = edge[0];
        const Sum e2 = Negative(edge[2]);
        Sum n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const double length = n.Length();
        if (!(length > 0) || !std::isfinite(length)) continue;
        n = {n.x / length, n.y / length, n.z / length};
        for (int k = 0; k < 3; ++k) {
            const int before = (k + 2) % 3;
            const double angle = CornerAngle(edge[k], Negative(edge[before]), lengths[k], lengths[before]);
            own[c[k]].Add(n, angle);
        }
    }
}

// The normals of the vertices of one position, members in rising order: each smoothed with
// those near its normal.
class Smoother {
public:
    Smoother(const D3DXVECTOR3* positions, std::size_t count, const std::vector<Sum>& own, std::vector<double>& lengths,
             D3DXVECTOR3* normals)
        : positions_(positions), count_(count), own_(own), lengths_(lengths), normals_(normals) {
        lengths.resize(count);
        for (std::size_t v = 0; v < count; ++v) lengths[v] = own[v].Length();
    }

    void Group(const std::uint32_t* first, const std::uint32_t* last) {
        Sum any;
        for (const std::uint32_t* w = first; w != last; ++w) any.Add(own_[*w], 1);
        for (const std::uint32_t* at = first; at != last; ++at) {
            const std::uint32_t v = *at;
            const double length = lengths_[v];
            Sum smoothed = own_[v];
            if (length > 0) {
                const double reach = double(kNormalCreaseCosine) * length;
                for (const std::uint32_t* w = first; w != last; ++w) {
                    const double other = lengths_[*w];
                    if (*w != v && other > 0 && Dot(own_[v], own_[*w]) >= reach * other) smoothed.Add(own_[*w], 1);
                }
            }
            if (SetUnit(smoothed, normals_[v]) || SetUnit(any, normals_[v])) continue;
            const D3DXVECTOR3 kept = normals_[v];
            if (std::isfinite(kept.x) && std::isfinite(kept.y) && std::isfinite(kept.z) &&
                (kept.x != 0 || kept.y != 0 || kept.z != 0)) {
                SetUnit({kept.x, kept.y, kept.z}, normals_[v]);
                continue;
            }
            if (!haveMiddle_) {
                for (std::size_t u = 0; u < count_; ++u)
                    middle_.Add({positions_[u].x, positions_[u].y, positions_[u].z}, 1.0 / double(count_));
                haveMiddle_ = true;
            }
            if (!SetUnit(Minus(positions_[v], D3DXVECTOR3(float(middle_.x), float(middle_.y), float(middle_.z))),
                         normals_[v]))
                normals_[v] = D3DXVECTOR3(0, 1, 0);
        }
    }

private:
    const D3DXVECTOR3* positions_;
    std::size_t count_;
    const std::vector<Sum>& own_;
    const std::vector<double>& lengths_;
    D3DXVECTOR3* normals_;
    bool haveMiddle_ = false;
    Sum middle_;
};

}  // namespace normals_detail

using namespace normals_detail;

void ComputeVertexNormals(const D3DXVECTOR3* positions, std::size_t count, const std::uint32_t* corners,
                          std::size_t triangleCount, D3DXVECTOR3* normals) {
    if (!positions || !normals || count == 0) return;
    // Scratch kept from call to call: a model's load makes the normals of every pose.
    thread_local Scratch scratch;
    AddCornerNormals(positions, count, corners, triangleCount, scratch.own);
    // The vertices at each position, in rising order, then every vertex smoothed with those near
    // its normal.
    GroupByPosition(positions, count, scratch);
    Smoother smoother(positions, count, scratch.own, scratch.lengths, normals);
    for (std::size_t g = 0; g + 1 < scratch.starts.size(); ++g)
        smoother.Group(scratch.members.data() + scratch.starts[g], scratch.members.data() + scratch.starts[g + 1]);
}

struct PoseNormals::State {
    std::size_t count = 0;
    std::vector<std::uint32_t> corners;
    std::vector<std::uint32_t> starts, copies;  // copies[starts[s] .. starts[s + 1]): those of source s
    std::vector<std::uint32_t> used, alone;     // sources with copies; vertices of no source
    std::vector<Sum> own;
    std::vector<double> lengths;
    std::vector<std::uint32_t> table, groupFirst, groupNext, groupLast, merged;
    std::vector<Key> keys;
};

PoseNormals::~PoseNormals() = default;

PoseNormals::PoseNormals(const std::uint32_t* source, std::size_t count, std::size_t sources,
                         const std::uint32_t* corners, std::size_t triangleCount)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.count = count;
    if (corners) s.corners.assign(corners, corners + triangleCount * 3);
    // The copies of each source in rising order; a source without copies has none to place.
    s.starts.assign(sources + 1, 0);
    for (std::size_t v = 0; v < count; ++v)
        if (source[v] < sources) ++s.starts[source[v] + 1];
    for (std::size_t i = 1; i <= sources; ++i) s.starts[i] += s.starts[i - 1];
    s.copies.resize(s.starts[sources]);
    std::vector<std::uint32_t> placed(sources, 0);
    for (std::size_t v = 0; v < count; ++v)
        if (source[v] < sources) s.copies[s.starts[source[v]] + placed[source[v]]++] = std::uint32_t(v);
    // Vertices of no source stand alone.
    for (std::size_t v = 0; v < count; ++v)
        if (source[v] >= sources) s.alone.push_back(std::uint32_t(v));
    for (std::size_t i = 0; i < sources; ++i)
        if (s.starts[i + 1] > s.starts[i]) s.used.push_back(std::uint32_t(i));
}

void PoseNormals::Compute(const D3DXVECTOR3* positions, D3DXVECTOR3* normals) {
    State& s = *state_;
    if (!positions || !normals || s.count == 0) return;
    AddCornerNormals(positions, s.count, s.corners.empty() ? nullptr : s.corners.data(), s.corners.size() / 3, s.own);
    // Sources at one position, each at the position of its first copy, then the vertices of each
    // such group in rising order, as ComputeVertexNormals groups them.
    constexpr std::uint32_t kEmpty = ~0u;
    const std::size_t items = s.used.size() + s.alone.size();
    std::size_t slots = 16;
    while (slots < items * 2) slots *= 2;
    s.table.assign(slots, kEmpty);
    s.keys.clear();
    s.groupFirst.clear();
    s.groupNext.assign(items, kEmpty);
    std::vector<std::uint32_t>& groupLast = s.groupLast;
    groupLast.clear();
    auto place = [&](std::uint32_t item, std::uint32_t vertex) {
        bool added = false;
        const std::uint32_t g = FindOrAddKey(s.table, s.keys, PositionKey(positions[vertex]), added);
        if (added) {
            s.groupFirst.push_back(item);
            groupLast.push_back(item);
            return;
        }
        s.groupNext[groupLast[g]] = item;
        groupLast[g] = item;
    };
    for (std::size_t i = 0; i < s.used.size(); ++i) place(std::uint32_t(i), s.copies[s.starts[s.used[i]]]);
    for (std::size_t i = 0; i < s.alone.size(); ++i) place(std::uint32_t(s.used.size() + i), s.alone[i]);
    Smoother smoother(positions, s.count, s.own, s.lengths, normals);
    for (const std::uint32_t head : s.groupFirst) {
        auto members = [&](std::uint32_t item) {
            if (item >= s.used.size())
                return std::pair(&s.alone[item - s.used.size()], &s.alone[item - s.used.size()] + 1);
            const std::uint32_t source = s.used[item];
            return std::pair(s.copies.data() + s.starts[source], s.copies.data() + s.starts[source + 1]);
        };
        if (s.groupNext[head] == kEmpty) {
            const auto [first, last] = members(head);
            smoother.Group(first, last);
            continue;
        }
        s.merged.clear();
        for (std::uint32_t item = head; item != kEmpty; item = s.groupNext[item]) {
            const auto [first, last] = members(item);
            s.merged.insert(s.merged.end(), first, last);
        }
        std::sort(s.merged.begin(), s.merged.end());
        smoother.Group(s.merged.data(), s.merged.data() + s.merged.size());
    }
}

}  // namespace vantor::d3dx
