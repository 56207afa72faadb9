#include "media2d/sprite/sprite_wiring.h"

#include "media2d/image/image_library.h"
#include "media2d/sprite/sprite_commands.h"
#include "media2d/sprite/sprite_library.h"
#include "media2d/video/video_library.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/refresh_entries.h"

namespace vantor::sprite {

void Wire(vantor::core::LibrarySlotTable& t) {
    t.sprite.constructor = Constructor;
    t.sprite.destructor = Destructor;
    t.sprite.setErrorHandler = SetErrorHandler;
    t.sprite.passCoreData = PassCoreData;
    t.sprite.saveSpriteBackdrop = SaveSpriteBackdrop;
    t.sprite.drawSprites = DrawSprites;
    t.sprite.drawSpriteBackdrop = DrawSpriteBackdrop;
    vantor::core::RegisterRefreshEntry(vantor::core::kRefreshSprite, RefreshD3D);
    vantor::image::RegisterSpriteLinks([](int image, int x, int y, float u, float v,
                                          int transparent) { PasteImageAsSprite(image, x, y, u, v, transparent); },
                                       RefreshSpriteTextures);
    // The video library takes the image entries from the published image links.
    vantor::animation::ImageServices video;
    video.pasteTextureAsSprite = PasteTextureAsSprite;
    vantor::animation::SetImageServices(video);
}

}  // namespace vantor::sprite
