/*
 * Connects the sprite library to the core by filling its slots in the library table, registering
 * RefreshD3D for device rebuilds and publishing the sprite services as links.
 */
#include "media2d/sprite/sprite_wiring.h"

#include "media2d/sprite/sprite_commands.h"
#include "media2d/sprite/sprite_library.h"
#include "runtime/core/library_slots.h"
#include "runtime/core/refresh_entries.h"
#include "runtime/core/sprite_links.h"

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
    // The links are filled in before PublishSpriteLinks receives them; a service added here has to
    // be assigned above that call.
    vantor::core::SpriteLinks links;
    links.pasteImageAsSprite = [](int image, int x, int y, float u, float v, int transparent) {
        PasteImageAsSprite(image, x, y, u, v, transparent);
    };
    links.refreshSpriteTextures = RefreshSpriteTextures;
    links.pasteTextureAsSprite = PasteTextureAsSprite;
    vantor::core::PublishSpriteLinks(links);
}

}  // namespace vantor::sprite
