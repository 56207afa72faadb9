// The one copy of the published sprite links.
#include "runtime/core/sprite_links.h"

namespace vantor::core {
namespace {
SpriteLinks& Published() {
    static SpriteLinks links;
    return links;
}
}  // namespace

const SpriteLinks& GetSpriteLinks() { return Published(); }
void PublishSpriteLinks(const SpriteLinks& links) { Published() = links; }

}  // namespace vantor::core
