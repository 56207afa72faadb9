// The one copy of the published object links.
#include "runtime/core/object_links.h"

namespace vantor::core {
namespace {
ObjectLinks& Published() {
    static ObjectLinks links;
    return links;
}
}  // namespace

const ObjectLinks& GetObjectLinks() { return Published(); }
void PublishObjectLinks(const ObjectLinks& links) { Published() = links; }

}  // namespace vantor::core
