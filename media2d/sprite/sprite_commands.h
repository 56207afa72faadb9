// Sprite commands: textured screen quads numbered 1..22,000,000, drawn every frame in
// priority order over the scene; pastes, the backdrop, collision and frame animation.
#pragma once

#include "platform/d3d9/d3d9.h"

// Commands find a sprite by its number in one shared library, check their arguments, change its
// record and then rebuild the part of the quad that depends on it. A sprite has to be made first,
// by Sprite, CreateAnimatedSprite, CloneSprite or SetSpriteBackdrop, before the other commands can
// change it. Bad arguments are reported as runtime errors, and the command then returns without
// its effect. The image and texture pastes use a separate scratch record and leave no sprite
// behind.
void Sprite(int sprite, int x, int y, int image);
void PasteSprite(int sprite, int x, int y);
void PasteImageAsSprite(int image, int x, int y, float u, float v, int transparent);
void PasteImageAsSprite(int image, int x, int y, float u, float v);
void PasteTextureAsSprite(IDirect3DTexture9* texture, float u, float v, int x1, int y1, int x2, int y2);
void SetSpriteBackdrop(int sprite, int mode, int transparent);
void SetSpriteFilter(int mode);

void DeleteSprite(int sprite);
void SizeSprite(int sprite, int width, int height);
// Takes fractions of a percent; the int form converts and forwards to it.
void ScaleSprite(int sprite, float percent);
void ScaleSprite(int sprite, int percent);
void StretchSprite(int sprite, int xPercent, int yPercent);
void OffsetSprite(int sprite, int x, int y);
void MirrorSprite(int sprite);
void FlipSprite(int sprite);
void HideSprite(int sprite);
void ShowSprite(int sprite);
void HideAllSprites();
void ShowAllSprites();
void MoveSprite(int sprite, float distance);
void RotateSprite(int sprite, float degrees);
void SetSpriteImage(int sprite, int image);
void SetSpriteAlpha(int sprite, int alpha);
void SetSpriteDiffuse(int sprite, int red, int green, int blue);
void SetSpriteTextureCoordinates(int sprite, int vertex, float u, float v);
void CloneSprite(int source, int target);
void SetSpritePriority(int sprite, int priority);

int SpriteExists(int sprite);
int GetSpriteX(int sprite);
int GetSpriteY(int sprite);
int GetSpriteImage(int sprite);
int GetSpriteWidth(int sprite);
int GetSpriteHeight(int sprite);
int GetSpriteScaleX(int sprite);
int GetSpriteScaleY(int sprite);
int SpriteMirrored(int sprite);
int SpriteFlipped(int sprite);
int GetSpriteOffsetX(int sprite);
int GetSpriteOffsetY(int sprite);
float GetSpriteAngle(int sprite);
int GetSpriteAlpha(int sprite);
int GetSpriteRed(int sprite);
int GetSpriteGreen(int sprite);
int GetSpriteBlue(int sprite);
int SpriteVisible(int sprite);

// Tells of contact on every call while it lasts, where SpriteHit answers only at its start.
int SpriteCollision(int a, int b);
int SpriteHit(int a, int b);

void CreateAnimatedSprite(int sprite, const char* file, int across, int down, int image);
void SetSpriteFrame(int sprite, int frame);
int GetSpriteFrame(int sprite);
// first and last count from 1 and are both shown; delay is in milliseconds.
void PlaySprite(int sprite, int first, int last, int delay);
