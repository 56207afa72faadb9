// The one copy of the published media file links.
#include "runtime/core/media_links.h"

namespace vantor::core {
namespace {
MediaFileLinks& Published() {
    static MediaFileLinks links;
    return links;
}
}  // namespace

const MediaFileLinks& GetMediaFileLinks() { return Published(); }
void PublishMediaFileLinks(const MediaFileLinks& links) { Published() = links; }

}  // namespace vantor::core
