// The one copy of each links struct a library publishes (runtime/core/*_links.h): the image,
// sprite, camera, 3D object and media file links, each made on first use.
#include "runtime/core/camera_links.h"
#include "runtime/core/image_links.h"
#include "runtime/core/media_links.h"
#include "runtime/core/object_links.h"
#include "runtime/core/sprite_links.h"

namespace vantor::core {
namespace {
template <typename Links>
Links& Published() {
    static Links links;
    return links;
}
}  // namespace

const ImageLinks& GetImageLinks() { return Published<ImageLinks>(); }
void PublishImageLinks(const ImageLinks& links) { Published<ImageLinks>() = links; }
const SpriteLinks& GetSpriteLinks() { return Published<SpriteLinks>(); }
void PublishSpriteLinks(const SpriteLinks& links) { Published<SpriteLinks>() = links; }
const CameraLinks& GetCameraLinks() { return Published<CameraLinks>(); }
void PublishCameraLinks(const CameraLinks& links) { Published<CameraLinks>() = links; }
const ObjectLinks& GetObjectLinks() { return Published<ObjectLinks>(); }
void PublishObjectLinks(const ObjectLinks& links) { Published<ObjectLinks>() = links; }
const MediaFileLinks& GetMediaFileLinks() { return Published<MediaFileLinks>(); }
void PublishMediaFileLinks(const MediaFileLinks& links) { Published<MediaFileLinks>() = links; }

}  // namespace vantor::core
