#include "runtime/display/present_pieces.h"

#include <algorithm>

namespace vantor::display {
namespace {

bool Overlaps(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

void Split(const RECT& area, const std::vector<RECT>& cuts, size_t from, std::vector<RECT>& pieces) {
    if (area.left >= area.right || area.top >= area.bottom) return;
    for (size_t i = from; i < cuts.size(); ++i) {
        const RECT& cut = cuts[i];
        if (cut.right == 0 || !Overlaps(area, cut)) continue;
        // The bands are clipped to the area, so they never reach into each other or into
        // pieces of a neighbouring area. Rectangles before this one miss the whole area.
        LONG top = std::max(cut.top, area.top);
        LONG bottom = std::min(cut.bottom, area.bottom);
        LONG left = std::max(cut.left, area.left);
        LONG right = std::min(cut.right, area.right);
        Split({area.left, area.top, area.right, top}, cuts, i + 1, pieces);
        Split({area.left, top, left, bottom}, cuts, i + 1, pieces);
        Split({right, top, area.right, bottom}, cuts, i + 1, pieces);
        Split({area.left, bottom, area.right, area.bottom}, cuts, i + 1, pieces);
        return;
    }
    pieces.push_back(area);
}

}  // namespace

std::vector<RECT> CutAroundExcluded(const RECT* rectangles, int count, int width, int height) {
    std::vector<RECT> pieces;
    if (width <= 0 || height <= 0) return pieces;
    std::vector<RECT> cuts;
    if (rectangles && count > 0) cuts.assign(rectangles, rectangles + std::min(count, kMaxExcludedRectangles));
    // A rectangle inside another adds nothing; of two equal ones the first goes.
    for (size_t i = 0; i < cuts.size(); ++i) {
        for (size_t j = 0; j < cuts.size(); ++j) {
            if (i != j && cuts[j].right != 0 && Inside(cuts[i], cuts[j])) {
                cuts[i].right = 0;
                break;
            }
        }
    }
    Split({0, 0, width, height}, cuts, 0, pieces);
    return pieces;
}

}  // namespace vantor::display
