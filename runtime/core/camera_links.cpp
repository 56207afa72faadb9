// The one copy of the published camera links.
#include "runtime/core/camera_links.h"

namespace vantor::core {
namespace {
CameraLinks& Published() {
    static CameraLinks links;
    return links;
}
}  // namespace

const CameraLinks& GetCameraLinks() { return Published(); }
void PublishCameraLinks(const CameraLinks& links) { Published() = links; }

}  // namespace vantor::core
