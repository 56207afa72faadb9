// The one copy of the published image links.
#include "runtime/core/image_links.h"

#include "platform/d3d9/d3d9.h"

namespace vantor::core {
namespace {
ImageLinks& Published() {
    static ImageLinks links;
    return links;
}
}  // namespace

const ImageLinks& GetImageLinks() { return Published(); }
void PublishImageLinks(const ImageLinks& links) { Published() = links; }

ComRef<IDirect3DTexture9> HoldImageTexture(const ImageLinks& links, int image) {
    return ComRef<IDirect3DTexture9>::Share(links.getImageTexture ? links.getImageTexture(image) : nullptr);
}

}  // namespace vantor::core
