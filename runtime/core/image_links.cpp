// Taking an image's texture with a reference of the holder's own (the links themselves are
// kept in published_links.cpp).
#include "runtime/core/image_links.h"

#include "platform/d3d9/d3d9.h"

namespace vantor::core {

ComRef<IDirect3DTexture9> HoldImageTexture(const ImageLinks& links, int image) {
    return ComRef<IDirect3DTexture9>::Share(links.getImageTexture ? links.getImageTexture(image) : nullptr);
}

}  // namespace vantor::core
