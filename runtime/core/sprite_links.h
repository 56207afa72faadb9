// The sprite library's links for the libraries below it: the image library pastes images
// and has sprites fetch their textures again; the video library pastes its frames. Published
// by the sprite library's Wire; all null until then (pastes then draw nothing).
#pragma once

struct IDirect3DTexture9;

namespace vantor::core {

struct SpriteLinks {
    void (*pasteImageAsSprite)(int image, int x, int y, float uScale, float vScale, int transparent) = nullptr;
    void (*refreshSpriteTextures)() = nullptr;
    void (*pasteTextureAsSprite)(IDirect3DTexture9* texture, float uScale, float vScale, int x1, int y1, int x2,
                                 int y2) = nullptr;
};

const SpriteLinks& GetSpriteLinks();
void PublishSpriteLinks(const SpriteLinks& links);

}  // namespace vantor::core
