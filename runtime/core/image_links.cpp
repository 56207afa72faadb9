// The one copy of the published image links.
#include "runtime/core/image_links.h"

namespace vantor::core {
namespace {
ImageLinks& Published() {
    static ImageLinks links;
    return links;
}
}  // namespace

const ImageLinks& GetImageLinks() { return Published(); }
void PublishImageLinks(const ImageLinks& links) { Published() = links; }

}  // namespace vantor::core
