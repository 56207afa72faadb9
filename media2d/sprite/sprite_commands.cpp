// The sprite commands: making, placing, pastes, changes, queries, collision and frames.
#include "media2d/sprite/sprite_commands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media2d/sprite/sprite_library.h"
#include "platform/win32/time.h"
#include "runtime/core/errors.h"
#include "runtime/core/media_file.h"

using namespace vantor::sprite;

namespace {

// The record of a command's sprite: 301 or 302 and null when there is none.
SpriteRecord* Get(int sprite) { return Library().sprites.Get(sprite); }

// Both ends are included, and the long long parameters let int values be compared without
// narrowing.
bool InRange(long long value, long long lowest, long long highest) { return value >= lowest && value <= highest; }

// The false result lets a bool check return the failure directly; void commands cast it away, and
// int commands drop it with a comma and return 0.
bool Fail(int code) {
    ReportRuntimeError(code);
    return false;
}

// The common form of a quad change: change the record, then rebuild it at its position.
template <typename Change>
void Reshape(int sprite, Change change) {
    if (SpriteRecord* s = Get(sprite)) {
        change(*s);
        PlaceAtStoredPosition(*s);
    }
}

}  // namespace

// ---- making and drawing ----

void Sprite(int sprite, int x, int y, int image) {
    // The first call for a number makes the sprite and later calls move it. Both ranges are
    // checked before the lookup, so a refused call leaves an existing sprite as it was.
    SpriteLibrary& lib = Library();
    if (!InRange(sprite, kMinSprite, kMaxSprite)) return void(Fail(kErrorSpriteNumberIllegal));
    if (!InRange(image, kMinImage, kMaxImage)) return void(Fail(kErrorImageIllegal));
    SpriteRecord* s = lib.sprites.Find(sprite);
    if (!s) return void(MakeSprite(sprite, x, y, image));
    // x and y in the record are the stored position that later rebuilds use, so they are written
    // as well as the quad.
    s->x = float(x);
    s->y = float(y);
    // An animated sprite keeps its own sheet: the image argument has passed the range check but is
    // otherwise ignored here.
    if (s->frameMode == 1) return SetSpritePosition(*s, x, y);
    // The image is fetched only when the number changes, so a program may repeat this call every
    // loop just to move the sprite.
    if (image != s->image) {
        s->image = image;
        FetchImage(*s, true, true);
    }
    s->image = image;
    SetSpritePosition(*s, x, y);
    UpdateSpriteTexCoords(*s);
}

void PasteSprite(int sprite, int x, int y) {
    SpriteRecord* s = Get(sprite);
    if (!s) return;
    // Places the quad without writing s->x or s->y. That is why PlaceAtStoredPosition at the end
    // can put it back where the sprite belongs.
    SetSpritePosition(*s, x, y);
    const BYTE visible = s->visible;
    // DrawSpriteOnce runs with the flag raised, so a hidden sprite can be pasted too; the saved
    // value then goes back.
    s->visible = 1;
    DrawSpriteOnce(*s);
    s->visible = visible;
    PlaceAtStoredPosition(*s);
}

namespace {

// Shared end of both image and texture pastes. It gives the record neutral scale and colour,
// builds four fresh vertices and draws once; the caller has already set the texture source, the
// extents and the transparency.
void Paste(SpriteRecord& p, int x, int y, float u, float v, bool upsideDown) {
    p.device = Library().device;
    p.x = float(x);
    p.y = float(y);
    p.xScale = p.yScale = 1.0f;
    p.alpha = p.red = p.green = p.blue = 255;
    p.visible = 1;
    // Upright, the texture runs from 0 at the top to v at the bottom. Upside down it runs from 1
    // to 0 and the size of v is not used, so -1 and -0.5 give the same picture.
    const float vTop = upsideDown ? 1.0f : 0.0f, vBottom = upsideDown ? 0.0f : v;
    const float us[4] = {0, u, 0, u}, vs[4] = {vTop, vTop, vBottom, vBottom};
    // Replaces whole vertices, corners included, so it must come before SetSpritePosition;
    // afterwards it would wipe the placed corners to zero.
    for (int i = 0; i < 4; ++i) p.vertices[i] = SpriteVertex{0, 0, 0.5f, 1.0f, 0xFFFFFFFF, us[i], vs[i]};
    SetSpritePosition(p, x, y);
    DrawSpriteOnce(p);
}

}  // namespace

void PasteImageAsSprite(int image, int x, int y, float u, float v, int transparent) {
    SpriteLibrary& lib = Library();
    SpriteRecord& p = lib.paste;
    // All pastes share this one record. Resetting it keeps an angle, offset or flip from a former
    // paste out of this one.
    p = SpriteRecord{};
    p.image = image;
    FetchImage(p, true, false);
    // Written after FetchImage so that the caller's extents are the ones that stand.
    p.uExtent = u;
    p.vExtent = v;
    p.transparent = transparent == 1 ? 1 : 0;
    Paste(p, x, y, u, v, false);
}

// Without the last argument the paste is made with transparency off.
void PasteImageAsSprite(int image, int x, int y, float u, float v) { PasteImageAsSprite(image, x, y, u, v, 0); }

void PasteTextureAsSprite(IDirect3DTexture9* texture, float u, float v, int x1, int y1, int x2, int y2) {
    SpriteRecord& p = Library().paste;
    p = SpriteRecord{};
    // The texture comes straight from the caller, so no image number is involved and FetchImage is
    // not called.
    p.image = 0;
    p.texture = texture;
    // The second corner is exclusive: x1 = 10 and x2 = 110 give a width of 100.
    p.width = x2 - x1;
    p.height = y2 - y1;
    p.uExtent = u;
    p.vExtent = v;
    p.transparent = 0;
    Paste(p, x1, y1, u, v, v < 0.0f);
}

void SetSpriteBackdrop(int sprite, int mode, int transparent) {
    SpriteLibrary& lib = Library();
    if (!InRange(sprite, kMinSprite, kMaxSprite)) return void(Fail(kErrorSpriteNumberIllegal));
    if (!InRange(mode, 0, 2)) return void(Fail(kErrorBackdropModeIllegal));
    if (!InRange(transparent, 0, 1)) return void(Fail(kErrorBackdropTransparencyIllegal));
    // A missing sprite is made at 0, 0 with no image, so the backdrop can be set up before its
    // picture is chosen.
    if (!lib.sprites.Find(sprite)) MakeSprite(sprite, 0, 0, kNoImage);
    // The mode belongs to the whole library, so the last call decides it, while the transparency
    // below belongs to the one sprite.
    lib.backdropMode = mode;
    lib.firstSprite = 0;
    // Looked up again because MakeSprite may just have added the record, and tested because it may
    // not have.
    if (SpriteRecord* s = lib.sprites.Find(sprite)) s->transparent = BYTE(transparent);
}

// One value for the library, not a setting of single sprites.
void SetSpriteFilter(int mode) { Library().filter = mode; }

// ---- changes ----

void DeleteSprite(int sprite) {
    if (!Get(sprite)) return;
    RemoveSprite(sprite);
    // A backdrop does not outlive the last sprite; while other sprites remain, the mode stays as
    // it is.
    if (Library().sprites.Empty()) Library().backdropMode = kBackdropNone;
}

void SizeSprite(int sprite, int width, int height) {
    SpriteRecord* s = Get(sprite);
    if (!s) return;
    if (width < 0 || height < 0) return void(Fail(kErrorSizeIllegal));
    // A nonzero explicit size is what GetSpriteWidth and GetSpriteHeight return, ahead of any
    // scaled image size.
    s->explicitWidth = s->width = width;
    s->explicitHeight = s->height = height;
    s->xScale = float(width) / 100.0f;
    s->yScale = float(height) / 100.0f;
    PlaceAtStoredPosition(*s);
}

void ScaleSprite(int sprite, float percent) {
    SpriteRecord* s = Get(sprite);
    if (!s) return;
    // Written as a negated test so that NaN, for which every comparison is false, is refused as
    // well.
    if (!(percent >= 0.0f && percent <= kMaxScalePercent)) return void(Fail(kErrorScaleIllegal));
    // Ends a size given by SizeSprite. That call also overwrote width and height, so the image is
    // fetched again before the scale applies; 150 percent is stored as 1.5.
    s->explicitWidth = s->explicitHeight = 0;
    FetchImage(*s, true, false);
    s->xScale = s->yScale = percent / 100.0f;
    PlaceAtStoredPosition(*s);
}

void ScaleSprite(int sprite, int percent) { ScaleSprite(sprite, float(percent)); }

void StretchSprite(int sprite, int xPercent, int yPercent) {
    SpriteRecord* s = Get(sprite);
    if (!s) return;
    // Both percentages are checked before either is stored, so a refused call changes nothing.
    if (!InRange(xPercent, 0, int(kMaxScalePercent)) || !InRange(yPercent, 0, int(kMaxScalePercent)))
        return void(Fail(kErrorScaleIllegal));
    s->explicitWidth = s->explicitHeight = 0;
    s->xScale = float(xPercent) / 100.0f;
    s->yScale = float(yPercent) / 100.0f;
    PlaceAtStoredPosition(*s);
}

void OffsetSprite(int sprite, int x, int y) {
    Reshape(sprite, [&](SpriteRecord& s) {
        s.offsetX = x;
        s.offsetY = y;
    });
}

void MirrorSprite(int sprite) {
    Reshape(sprite, [](SpriteRecord& s) {
        // A toggle: a second call restores the first state. Reshape only places the quad again, so
        // the texture coordinates need their own update here.
        s.mirror = s.mirror ? 0 : 1;
        UpdateSpriteTexCoords(s);
    });
}

void FlipSprite(int sprite) {
    Reshape(sprite, [](SpriteRecord& s) {
        s.flip = s.flip ? 0 : 1;
        UpdateSpriteTexCoords(s);
    });
}

void HideSprite(int sprite) {
    // Only the flag changes; position, image and frame are kept for a later ShowSprite.
    if (SpriteRecord* s = Get(sprite)) s->visible = 0;
}
void ShowSprite(int sprite) {
    if (SpriteRecord* s = Get(sprite)) s->visible = 1;
}
void HideAllSprites() {
    Library().sprites.ForEach([](int, SpriteRecord& s) { s.visible = 0; });
}
void ShowAllSprites() {
    // Raises every flag, including those of sprites that had been hidden one by one; no earlier
    // state is remembered.
    Library().sprites.ForEach([](int, SpriteRecord& s) { s.visible = 1; });
}

void MoveSprite(int sprite, float distance) {
    Reshape(sprite, [&](SpriteRecord& s) {
        // Converts degrees to radians. Angle 0 moves up the screen, as y falls by the distance,
        // and angle 90 moves right: distance 10 adds 10 to x and leaves y nearly unchanged.
        const float r = float(double(s.angle) * 0.01745329238474369);
        s.x = s.x + std::sin(r) * distance;
        s.y = s.y - std::cos(r) * distance;
    });
}

void RotateSprite(int sprite, float degrees) {
    // The angle is set, not added, and is not wrapped: 370 is stored and reported as 370.
    Reshape(sprite, [&](SpriteRecord& s) { s.angle = degrees; });
}

void SetSpriteImage(int sprite, int image) {
    SpriteRecord* s = Get(sprite);
    if (!s) return;
    if (!InRange(image, kMinImage, kMaxImage)) return void(Fail(kErrorImageIllegal));
    s->image = image;
    FetchImage(*s, false, true);
    UpdateSpriteTexCoords(*s);
}

void SetSpriteAlpha(int sprite, int alpha) {
    SpriteRecord* s = Get(sprite);
    if (!s) return;
    if (!InRange(alpha, 0, kMaxComponent)) return void(Fail(kErrorAlphaIllegal));
    // The record holds the components apart from the vertices, so UpdateSpriteColour must follow
    // for the change to reach the quad.
    s->alpha = alpha;
    UpdateSpriteColour(*s);
}

void SetSpriteDiffuse(int sprite, int red, int green, int blue) {
    SpriteRecord* s = Get(sprite);
    if (!s) return;
    // All three components must pass before one is stored, so the colour never changes in part.
    // Alpha is left alone.
    if (!InRange(red, 0, kMaxComponent) || !InRange(green, 0, kMaxComponent) || !InRange(blue, 0, kMaxComponent))
        return void(Fail(kErrorDiffuseIllegal));
    s->red = red;
    s->green = green;
    s->blue = blue;
    UpdateSpriteColour(*s);
}

void SetSpriteTextureCoordinates(int sprite, int vertex, float u, float v) {
    SpriteRecord* s = Get(sprite);
    if (!s) return;
    if (!InRange(vertex, 0, kHighestVertex)) return void(Fail(kErrorVertexIllegal));
    // Written to the vertex alone and to no other field, so a later UpdateSpriteTexCoords, as
    // after MirrorSprite, can replace it.
    s->vertices[vertex].u = u;
    s->vertices[vertex].v = v;
}

void CloneSprite(int source, int target) {
    SpriteLibrary& lib = Library();
    SpriteRecord* s = Get(source);
    if (!s) return;
    if (!InRange(target, kMinSprite, kMaxSprite)) return void(Fail(kErrorSpriteNumberIllegal));
    // The target number must be free, which also refuses cloning a sprite onto itself.
    if (lib.sprites.Find(target)) return void(Fail(kErrorSpriteExists));
    AddSpriteRecord(target, *s);
}

void SetSpritePriority(int sprite, int priority) {
    SpriteRecord* s = Get(sprite);
    if (!s) return;
    s->priority = priority;
    // The highest priority only rises here: setting a sprite to 5 and then to 2 leaves it at 5.
    if (priority > Library().highestPriority) Library().highestPriority = priority;
    DrawOrderChanged();
}

// ---- queries ----

int SpriteExists(int sprite) {
    // Uses Find rather than Get because a missing sprite is a normal answer of 0; only a number
    // out of range is an error.
    if (!InRange(sprite, kMinSprite, kMaxSprite)) return Fail(kErrorSpriteNumberIllegal), 0;
    return Library().sprites.Find(sprite) ? 1 : 0;
}

namespace {
// Get has already reported the error when -1 is returned. For positions and offsets -1 is also a
// possible true value.
template <typename Read>
int Query(int sprite, Read read) {
    SpriteRecord* s = Get(sprite);
    return s ? read(*s) : -1;
}
}  // namespace

int GetSpriteX(int sprite) {
    // The cast drops the fraction toward zero, so 12.9 reads as 12, while the record keeps the
    // full value for further moves.
    return Query(sprite, [](SpriteRecord& s) { return int(s.x); });
}
int GetSpriteY(int sprite) {
    return Query(sprite, [](SpriteRecord& s) { return int(s.y); });
}
int GetSpriteImage(int sprite) {
    return Query(sprite, [](SpriteRecord& s) { return int(s.image); });
}
int GetSpriteWidth(int sprite) {
    return Query(sprite, [](SpriteRecord& s) {
        // FetchImage refreshes the size in the record; the texture pointer is put back so that
        // asking for the width does not change what is drawn.
        IDirect3DTexture9* texture = s.texture;
        FetchImage(s, true, false);
        s.texture = texture;
        // With no explicit width, an image 64 wide at scale 1.5 gives 96.
        return s.explicitWidth ? s.explicitWidth : int(float(s.width) * s.xScale);
    });
}
int GetSpriteHeight(int sprite) {
    return Query(sprite, [](SpriteRecord& s) {
        IDirect3DTexture9* texture = s.texture;
        FetchImage(s, true, false);
        s.texture = texture;
        return s.explicitHeight ? s.explicitHeight : int(float(s.height) * s.yScale);
    });
}
int GetSpriteScaleX(int sprite) {
    return Query(sprite, [](SpriteRecord& s) { return int(s.xScale * 100.0f); });
}
int GetSpriteScaleY(int sprite) {
    return Query(sprite, [](SpriteRecord& s) { return int(s.yScale * 100.0f); });
}
int SpriteMirrored(int sprite) {
    // Turns the -1 of a missing sprite into 0, so the answer stays a plain yes or no.
    return std::max(0, Query(sprite, [](SpriteRecord& s) { return int(s.mirror); }));
}
int SpriteFlipped(int sprite) {
    return std::max(0, Query(sprite, [](SpriteRecord& s) { return int(s.flip); }));
}
int GetSpriteOffsetX(int sprite) {
    return Query(sprite, [](SpriteRecord& s) { return int(s.offsetX); });
}
int GetSpriteOffsetY(int sprite) {
    return Query(sprite, [](SpriteRecord& s) { return int(s.offsetY); });
}
float GetSpriteAngle(int sprite) {
    // Does not go through Query, whose int result would lose the fraction of the angle.
    SpriteRecord* s = Get(sprite);
    return s ? s->angle : -1.0f;
}
int GetSpriteAlpha(int sprite) {
    return Query(sprite, [](SpriteRecord& s) { return int(s.alpha); });
}
int GetSpriteRed(int sprite) {
    return Query(sprite, [](SpriteRecord& s) { return int(s.red); });
}
int GetSpriteGreen(int sprite) {
    return Query(sprite, [](SpriteRecord& s) { return int(s.green); });
}
int GetSpriteBlue(int sprite) {
    return Query(sprite, [](SpriteRecord& s) { return int(s.blue); });
}
int SpriteVisible(int sprite) {
    return std::max(0, Query(sprite, [](SpriteRecord& s) { return int(s.visible); }));
}

// ---- collision ----

namespace vantor::sprite {

// Compares the upright boxes around each sprite's four placed corners, so a rotated sprite counts
// with its whole bounding box. Visibility is not looked at, and a missing sprite or one without an
// image gives 0 with no error reported.
int SpritesOverlap(int a, int b) {
    SpriteLibrary& lib = Library();
    const SpriteRecord* sa = lib.sprites.Find(a);
    const SpriteRecord* sb = lib.sprites.Find(b);
    if (!sa || !sb || !NamesImage(sa->image) || !NamesImage(sb->image)) return 0;
    struct Box {
        // The limits start inside out so that the first corner replaces them.
        float minX = 100000.0f, minY = 100000.0f, maxX = -100000.0f, maxY = -100000.0f;
    };
    auto box = [](const SpriteRecord& s) {
        Box b;
        for (const SpriteVertex& v : s.vertices) {
            b.minX = std::min(b.minX, v.x);
            b.minY = std::min(b.minY, v.y);
            b.maxX = std::max(b.maxX, v.x);
            b.maxY = std::max(b.maxY, v.y);
        }
        return b;
    };
    const Box A = box(*sa), B = box(*sb);
    // Shared edges count as overlap: boxes spanning 0 to 10 and 10 to 20 on x meet at 10.
    return B.minX <= A.maxX && B.maxX >= A.minX && B.minY <= A.maxY && B.maxY >= A.minY ? 1 : 0;
}

}  // namespace vantor::sprite

namespace {

// The result has two meanings: with a given b it is 1 or 0, and with b = 0 it is the number of the
// first overlapping sprite in library order, or 0. The scan skips a, which would otherwise meet
// itself.
int CollideSprite(int a, int b) {
    SpriteLibrary& lib = Library();
    if (b > 0) return lib.sprites.Find(b) ? SpritesOverlap(a, b) : 0;
    for (const auto& entry : lib.sprites)
        if (entry.number != a && SpritesOverlap(a, entry.number)) return entry.number;
    return 0;
}

// b may be 0, meaning any sprite, but a must exist. Callers can therefore use a's record without
// testing it.
bool CheckPair(int a, int b) {
    if (!InRange(a, kMinSprite, kMaxSprite) || !InRange(b, 0, kMaxSprite)) return Fail(kErrorSpriteNumberIllegal);
    if (!Library().sprites.Find(a)) return Fail(kErrorSpriteMissing);
    return true;
}

}  // namespace

int SpriteCollision(int a, int b) {
    if (!CheckPair(a, b)) return 0;
    if (b != 0 && !Library().sprites.Find(b)) return Fail(kErrorSpriteMissing), 0;
    return CollideSprite(a, b);
}

// Reports a contact only when it begins. If successive calls find 0, 7, 7, 0, 7, the results are
// 0, 7, 0, 0, 7. Passing from one sprite straight to another gives no new hit, because lastHit was
// not 0 in between.
int SpriteHit(int a, int b) {
    if (!CheckPair(a, b)) return 0;
    SpriteRecord* s = Library().sprites.Find(a);
    const int r = CollideSprite(a, b);
    const int result = r > 0 && s->lastHit == 0 ? r : 0;
    s->lastHit = r;
    return result;
}

// ---- frames ----

void CreateAnimatedSprite(int sprite, const char* file, int across, int down, int image) {
    // All arguments are checked before the old image is deleted, so a refused call costs the
    // program nothing.
    SpriteLibrary& lib = Library();
    if (!InRange(sprite, kMinSprite, kMaxSprite)) return void(Fail(kErrorSpriteNumberIllegal));
    if (lib.sprites.Find(sprite)) return void(Fail(kErrorSpriteExists));
    if (!InRange(across, 1, kMaxFrameGrid)) return void(Fail(kErrorFramesAcrossIllegal));
    if (!InRange(down, 1, kMaxFrameGrid)) return void(Fail(kErrorFramesDownIllegal));
    // Every frame of the grid must have a number.
    if (int64_t(across) * down > kMaxFrameNumber) return void(Fail(kErrorFramesDownIllegal));
    if (!InRange(image, 0, kMaxImage)) return void(Fail(kErrorAnimationImageIllegal));
    // A name the media path refuses is refused before the image goes, not cut to another's.
    if (!file || std::strlen(file) > vantor::core::kMaxMediaNameLength) return void(Fail(kErrorAnimatedSpriteFailed));
    // These links are function pointers that may be null, so each is tested before its call.
    const vantor::core::ImageLinks& im = lib.images;
    if (im.imageExists && im.deleteImage && im.imageExists(image)) im.deleteImage(image);
    // A picture that cannot be loaded leaves no image, so no sprite is made below.
    if (im.loadImage) im.loadImage(file, image, 1);
    // Made off screen, so that it does not sit in view before its frames are set up.
    Sprite(sprite, kOffScreen, kOffScreen, image);
    SpriteRecord* s = lib.sprites.Find(sprite);
    if (!s) return void(Fail(kErrorAnimatedSpriteFailed));
    s->frameMode = 1;
    const int width = im.getImageWidth ? im.getImageWidth(image) : 0;
    const int height = im.getImageHeight ? im.getImageHeight(image) : 0;
    // Whole-number division: a sheet 100 wide with 3 frames across gives frames of 33.
    s->frameWidth = width / across;
    s->frameHeight = height / down;
    FetchImage(*s, false, true);
    // The count and the grid must be set before SetSpriteFrame, which ignores a frame at or above
    // the count and needs both grid sizes.
    s->frameCount = across * down;
    s->currentFrame = s->reportedFrame = 0;
    s->across = across;
    s->down = down;
    SetSpriteFrame(sprite, 1);
    // Makes the size of one frame the explicit size, so the width and height queries report the
    // frame and not the sheet.
    SizeSprite(sprite, s->frameWidth, s->frameHeight);
}

void SetSpriteFrame(int sprite, int frame) {
    SpriteLibrary& lib = Library();
    // Callers count frames from 1 and the record from 0, so 1 becomes 0. PlaySprite passes a
    // number already counted from 0 and raises frameCall to skip this step.
    if (!lib.frameCall && frame > 0) frame -= 1;
    SpriteRecord* s = Get(sprite);
    if (!s) return;
    if (!InRange(frame, 0, kMaxFrameNumber)) return void(Fail(kErrorImageIllegal));
    if (s->frameMode == 1) {
        if (s->across <= 0 || s->down <= 0) return UpdateSpriteTexCoords(*s);
        // A frame past the end of the sheet is ignored without an error, and the current one
        // stays.
        if (frame >= s->frameCount) return;
        s->reportedFrame = s->currentFrame;
        s->currentFrame = frame;
        s->width = s->frameWidth;
        s->height = s->frameHeight;
        UpdateSpriteTexCoords(*s);
    } else if (s->frameMode == 0) {
        // A single-image sprite takes the frame number as the image it shows.
        const vantor::core::ImageLinks& im = lib.images;
        // An image that does not exist leaves the present picture in place.
        if (!NamesImage(frame) || !im.imageExists || !im.imageExists(frame)) return;
        s->image = frame;
        s->texture = im.getImageTexture ? im.getImageTexture(frame) : nullptr;
        UpdateSpriteTexCoords(*s);
    } else {
        UpdateSpriteTexCoords(*s);
    }
}

int GetSpriteFrame(int sprite) {
    SpriteRecord* s = Get(sprite);
    if (!s) return -1;
    // Animated sprites answer with a frame counted from 1, the others with their image number.
    return s->frameMode == 1 ? s->reportedFrame + 1 : s->image;
}

// Meant to be called repeatedly: each call advances by at most one frame, and only once the delay
// has passed.
void PlaySprite(int sprite, int first, int last, int delay) {
    SpriteLibrary& lib = Library();
    SpriteRecord* s = Get(sprite);
    if (!s) return;
    if (!InRange(first, 1, kMaxFrameNumber) || !InRange(last, 1, kMaxFrameNumber))
        return void(Fail(kErrorImageIllegal));
    if (!InRange(delay, 0, kMaxPlayDelay)) return void(Fail(kErrorPlayDelayIllegal));
    s->firstFrame = first - 1;
    s->lastFrame = last - 1;
    s->delay = delay;
    // The first call only arms the animation at its first frame and returns; showing frames is
    // left to later calls.
    if (!s->playing) {
        s->currentFrame = s->firstFrame;
        s->playing = 1;
        return;
    }
    if (s->currentFrame >= s->frameCount) return void(Fail(kErrorImageIllegal));
    const uint32_t now = timeGetTime();
    s->currentTime = now;
    // The step waits until the time is past the delay, not equal to it: after a step at 1000 with
    // delay 100, a call at 1100 returns and one at 1101 goes on.
    if (now <= uint32_t(s->lastStepTime + uint32_t(s->delay))) return;
    if (s->frameMode == 1) {
        // Raised only around this call. Left set, it would make later SetSpriteFrame calls from
        // the program skip their step down to 0-based numbers.
        lib.frameCall = 1;
        SetSpriteFrame(sprite, s->currentFrame);
        lib.frameCall = 0;
        s->width = s->frameWidth;
        s->height = s->frameHeight;
        // SetSpriteFrame put the former frame here, so the one just shown replaces it before
        // currentFrame moves to the next.
        s->reportedFrame = s->currentFrame;
        // Playing frames 1 to 4 runs through 0, 1, 2, 3 and back to 0. A current frame beyond a
        // newly given last one also returns to the first.
        s->currentFrame = s->currentFrame < s->lastFrame ? s->currentFrame + 1 : s->firstFrame;
    }
    // Counted from the actual time, so a late call delays the following steps instead of making
    // them catch up.
    s->lastStepTime = now;
}
