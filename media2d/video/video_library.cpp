/*
 * Keeps the numbered video slots and carries out the commands on them. A play command goes through
 * RunAnimationSlot, which settles the draw rectangle, rewinds and starts the graph, and then
 * MarkPlaying sets the flags the queries read. From then on Update does the work once per call: it
 * fetches the newest frame, handles one graph event and shows the picture in the slot's own
 * window, as a sprite or in a target image. PassCoreData has to come before the first Update,
 * since the image and sprite links and the core record are empty until then. Slots, links and the
 * suspend flag are shared by all functions here.
 */
#include "media2d/video/video_library.h"
#include "media2d/video/video_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "media2d/video/texture_renderer.h"
#include "media2d/video/video_commands.h"
#include "media2d/video/video_errors.h"
#include "platform/d3d9/d3d9.h"
#include "platform/win32/com.h"
#include "platform/win32/window.h"
#include "runtime/core/errors.h"
#include "runtime/core/image_links.h"
#include "runtime/core/media_file.h"
#include "runtime/core/numbered_store.h"
#include "runtime/core/sprite_links.h"
#include "runtime/display/display_library.h"

namespace {

using namespace vantor::animation;

// A loaded slot: its play state, the graph's interfaces and the renderer (owned; released
// with the slot).
struct AnimationSlot {
    // Cleared by StopAnimation, and by Update when a video that does not loop reaches its end.
    BYTE playing = 0;
    BYTE paused = 0;
    BYTE looping = 0;
    // Volume and speed hold the number as the caller gave it; only the value sent to the graph is
    // clamped, so 150 reads back as 150.
    int volume = kFullVolume;
    int speed = kFullSpeed;

    char fileName[256] = {};
    ComRef<IGraphBuilder> graphBuilder;
    ComRef<IMediaControl> mediaControl;
    ComRef<IMediaEventEx> mediaEvent;
    ComRef<IBasicAudio> basicAudio;
    ComRef<IMediaPosition> mediaPosition;
    ComRef<IVideoWindow> videoWindow;
    ComRef<IDvdControl2> dvdControl;
    ComRef<IDvdInfo2> dvdInfo;
    // Further graph interfaces, only released; the first answers the slot's positions.
    ComRef<IMediaSeeking> seeking;
    ComRef<IUnknown> graphExtra[2];
    // A plain pointer owned by the slot: Free deletes it, and a null one means there is no texture
    // to draw from.
    CTextureRenderer* renderer = nullptr;
    int videoWidth = 0;
    int videoHeight = 0;
    // Where the picture is shown now, with the video size already filled in by RunAnimationSlot.
    // Update and the position and size queries read this one.
    RECT draw{};
    // The rectangle as last requested, kept so that a play or loop without coordinates can use it
    // again. Its right and bottom may both be 0, meaning the video's own size.
    RECT place{};
    // Tells Update to poll the graph for events. It stays 1 after a video has run to its end;
    // StopAnimation and Free clear it.
    BYTE running = 0;
    // What Update reads at the end of the video to decide on a rewind, while looping is what
    // IsAnimationLooping answers. StopAnimation clears only looping; the next MarkPlaying sets
    // both afresh.
    BYTE loop = 0;
    // The image number the video is copied into; 0 means it is drawn as a sprite.
    int targetImage = 0;

    AnimationSlot() = default;
    // A copy would own the same renderer and delete it a second time.
    AnimationSlot(const AnimationSlot&) = delete;
    AnimationSlot& operator=(const AnimationSlot&) = delete;
    ~AnimationSlot() { Free(); }
    // Stops the graph, hides its window and lets every interface go; the slot stays.
    void Free();
};

// The loaded slots; a slot is loaded while it has a record.
vantor::core::NumberedStore<AnimationSlot> slots({kFirstSlot, kLastSlot, kErrorSlotIllegal, 0, kErrorNotLoaded, 0});
CoreRecord* coreRecord = nullptr;
IDirect3DDevice9* device = nullptr;
// The image and sprite links as the last PassCoreData took them.
vantor::core::ImageLinks images;
vantor::core::SpriteLinks sprites;
BYTE framesSuspended = 0;

// Takes the links by value, so links published later are not seen until the next PassCoreData or
// RefreshD3D with a mode other than 0.
void BindServices(CoreRecord* record) {
    coreRecord = record;
    device = GetD3DDevice();
    images = vantor::core::GetImageLinks();
    sprites = vantor::core::GetSpriteLinks();
}

// Runs from the slot's destructor and also on its own through FreeEverySlot, so it has to cope
// with a slot that is already empty. Volume, speed, rectangles and the playing flags are left as
// they were.
void AnimationSlot::Free() {
    // The graph is stopped while its interfaces are still held; after the resets below nothing
    // could reach it.
    if (mediaControl) mediaControl->Stop();
    if (videoWindow) {
        // Hidden first and then detached from the owner, so the window does not show up on the
        // desktop as a window of its own.
        videoWindow->put_Visible(0);
        videoWindow->put_Owner(0);
        // PlaceVideoWindow filled this rectangle; with the window gone, no part of the display is
        // to be left out any more.
        if (coreRecord) std::memset(coreRecord->excludedRect, 0, sizeof coreRecord->excludedRect);
    }
    // Last taken, first released: the graph builder goes last.
    graphExtra[1].Reset();
    graphExtra[0].Reset();
    seeking.Reset();
    dvdInfo.Reset();
    dvdControl.Reset();
    videoWindow.Reset();
    mediaPosition.Reset();
    basicAudio.Reset();
    mediaEvent.Reset();
    mediaControl.Reset();
    graphBuilder.Reset();
    // Deleted only after the graph's references are gone, as the graph may still use the renderer
    // until then.
    delete renderer;
    renderer = nullptr;
    targetImage = 0;
    running = 0;
}

// Frees every slot's graph; the slots stay loaded until they are cleared.
void FreeEverySlot() {
    slots.ForEach([](int, AnimationSlot& slot) { slot.Free(); });
}

bool SlotIsLegal(int slot) { return slots.CheckLegal(slot); }

// A legal, loaded slot, or null after reporting.
AnimationSlot* LoadedSlot(int slot) { return slots.Get(slot); }

// Runs the slot's graph at the rectangle (stored as the place first when store is set, else
// the place is used); 0 when there is no graph to run.
int RunAnimationSlot(AnimationSlot& slot, RECT rect, bool store) {
    // Stored before the check for a graph, so the new place is kept even when the call then
    // answers 0.
    if (store) slot.place = rect;
    else rect = slot.place;
    if (!slot.mediaControl) return 0;
    // Right and bottom both 0 ask for the video's own size: 10, 20, 0, 0 with a 320 x 240 video
    // gives the draw rectangle 10, 20, 330, 260.
    if (rect.right == 0 && rect.bottom == 0)
        slot.draw = RECT{rect.left, rect.top, rect.left + slot.videoWidth, rect.top + slot.videoHeight};
    else slot.draw = rect;
    slot.running = 1;
    // Each run starts from the beginning. ResumeAnimation goes round this function for that
    // reason.
    if (slot.mediaPosition) slot.mediaPosition->put_CurrentPosition(0.0);
    slot.mediaControl->Run();
    return 1;
}

void MarkPlaying(AnimationSlot& slot, bool looping) {
    slot.loop = looping ? 1 : 0;
    slot.playing = 1;
    slot.looping = looping ? 1 : 0;
    slot.paused = 0;
}

// A null rect means the stored place. In a slot never placed that is all zeros, so the video
// appears at the top left in its own size.
void Play(int number, const RECT* rect) {
    AnimationSlot* slot = LoadedSlot(number);
    if (!slot) return;
    if (!RunAnimationSlot(*slot, rect ? *rect : RECT{}, rect != nullptr)) {
        ReportRuntimeError(kErrorCannotRun);
        return;
    }
    MarkPlaying(*slot, false);
}

// Unlike Play it does not look at the result of the run: a slot without a graph is still marked as
// playing and looping, and no error is reported.
void Loop(int number, const RECT* rect) {
    AnimationSlot* slot = LoadedSlot(number);
    if (!slot) return;
    RunAnimationSlot(*slot, rect ? *rect : RECT{}, rect != nullptr);
    MarkPlaying(*slot, true);
}

// The frame into the target image, nearest sample across the draw rectangle converted to
// the image's texture size.
void CopyIntoTargetImage(AnimationSlot& slot) {
    IDirect3DTexture9* video = slot.renderer ? slot.renderer->Texture() : nullptr;
    // Resolved by number each frame: the image may have been replaced since playing began.
    IDirect3DTexture9* image = images.getImageTexture ? images.getImageTexture(slot.targetImage) : nullptr;
    if (!video || !image || !images.getImageWidth || !images.getImageHeight) return;
    // The image's size as the program knows it, which can differ from the size of the texture
    // behind it. The draw rectangle is in image pixels, the copy works in texture pixels.
    const int imageWidth = images.getImageWidth(slot.targetImage);
    const int imageHeight = images.getImageHeight(slot.targetImage);
    D3DSURFACE_DESC videoDesc{}, imageDesc{};
    if (imageWidth <= 0 || imageHeight <= 0 || FAILED(video->GetLevelDesc(0, &videoDesc)) ||
        FAILED(image->GetLevelDesc(0, &imageDesc)))
        return;
    // An image 100 wide on a texture 128 wide gives fx = 1.28, so a draw edge at 50 lands on
    // texture column 64.
    const double fx = double(imageDesc.Width) / imageWidth, fy = double(imageDesc.Height) / imageHeight;
    RECT rect{LONG(slot.draw.left * fx), LONG(slot.draw.top * fy), LONG(slot.draw.right * fx),
              LONG(slot.draw.bottom * fy)};
    D3DLOCKED_RECT in{}, out{};
    if (FAILED(video->LockRect(0, &in, nullptr, D3DLOCK_READONLY))) return;
    if (SUCCEEDED(image->LockRect(0, &out, nullptr, 0))) {
        using vantor::animation::PixelBlock;
        using vantor::animation::TextureBytesPerPixel;
        // The smaller of video and texture size: a texture larger than the picture would otherwise
        // add its unused border to the sampling, and a smaller one would be read past its end.
        PixelBlock source{static_cast<BYTE*>(in.pBits), in.Pitch, std::min<int>(slot.videoWidth, int(videoDesc.Width)),
                          std::min<int>(slot.videoHeight, int(videoDesc.Height)),
                          TextureBytesPerPixel(videoDesc.Format)};
        PixelBlock target{static_cast<BYTE*>(out.pBits), out.Pitch, int(imageDesc.Width), int(imageDesc.Height),
                          TextureBytesPerPixel(imageDesc.Format)};
        vantor::animation::CopyVideoIntoImage(source, target, rect);
        image->UnlockRect(0);
    }
    // Reached whether or not the image could be locked, so the video texture never stays locked.
    video->UnlockRect(0);
}

// Expects a slot with a video window; Update calls it only for those.
void PlaceVideoWindow(AnimationSlot& slot) {
    if (!coreRecord) return;
    // In display coordinates, unscaled, unlike the window position below, which is in client
    // pixels.
    coreRecord->excludedRect[0] = slot.draw.left;
    coreRecord->excludedRect[1] = slot.draw.top;
    coreRecord->excludedRect[2] = slot.draw.right;
    coreRecord->excludedRect[3] = slot.draw.bottom;
    RECT client{};
    GetClientRect(coreRecord->window, &client);
    // Without a display size yet the window is placed unscaled.
    const double fx = coreRecord->displayWidth > 0 ? double(client.right - client.left) / coreRecord->displayWidth
                                                   : 1.0;
    const double fy = coreRecord->displayHeight > 0 ? double(client.bottom - client.top) / coreRecord->displayHeight
                                                    : 1.0;
    // Takes left, top, width and height, not two corners. With a display 640 wide in a client area
    // 1280 wide, fx is 2: a draw rectangle from 10 to 330 becomes left 20, width 640.
    slot.videoWindow->SetWindowPosition(LONG(slot.draw.left * fx), LONG(slot.draw.top * fy),
                                        LONG((slot.draw.right - slot.draw.left) * fx),
                                        LONG((slot.draw.bottom - slot.draw.top) * fy));
}

}  // namespace

namespace vantor::animation {

void Constructor(HMODULE) { slots.Clear(); }

void Destructor() {
    FreeEverySlot();
    slots.Clear();
}

// The pointer belongs to the core, not to this library, so setting it here changes it for
// everything that uses the core's error word.
void SetErrorHandler(int* word) { vantor::core::sharedErrorPointer = word; }

void PassCoreData(CoreRecord* record) { BindServices(record); }

// Mode 0 lets the graphs and the device go but keeps the slot records, so the slots still count as
// loaded while playing them reports kErrorCannotRun. Any other mode drops the records and takes
// device and links again, using the core record from the last PassCoreData.
void RefreshD3D(int mode) {
    if (mode == 0) {
        FreeEverySlot();
        device = nullptr;
        return;
    }
    slots.Clear();
    BindServices(coreRecord);
}

void Update() {
    // In slot order, whatever order the slots were loaded in.
    for (int number = kFirstSlot; number <= kLastSlot; ++number) {
        AnimationSlot* found = slots.Find(number);
        // Slots without a graph, such as those emptied by RefreshD3D(0), are neither polled nor
        // drawn.
        if (!found || !found->mediaControl) continue;
        AnimationSlot& slot = *found;
        // Copied before the drawing below, so this very update shows the new frame. A video with
        // its own window draws itself and needs no texture.
        if (!slot.videoWindow && slot.renderer && !framesSuspended) slot.renderer->CopyVideoFrame();
        if (slot.running && slot.mediaEvent) {
            LONG code = 0;
            LONG_PTR first = 0, second = 0;
            // The timeout of 0 keeps the main loop from waiting. One event is taken per slot and
            // update; further ones stay queued for the next updates.
            if (slot.mediaEvent->GetEvent(&code, &first, &second, 0) == S_OK) {
                if (code == EC_COMPLETE) {
                    if (!slot.loop) slot.playing = 0;
                    else if (slot.mediaPosition) slot.mediaPosition->put_CurrentPosition(0.0);
                }
                // Every event fetched must be given back, whatever its code, because its
                // parameters may hold memory or references.
                slot.mediaEvent->FreeEventParams(code, first, second);
            }
        }
        if (slot.videoWindow) {
            PlaceVideoWindow(slot);
        } else if (slot.targetImage == 0) {
            // Needs no running flag, so a stopped or finished video keeps showing its last frame.
            if (sprites.pasteTextureAsSprite && slot.renderer && slot.renderer->Texture())
                sprites.pasteTextureAsSprite(slot.renderer->Texture(), slot.renderer->UScale(), slot.renderer->VScale(),
                                             slot.draw.left, slot.draw.top, slot.draw.right, slot.draw.bottom);
        } else {
            CopyIntoTargetImage(slot);
        }
    }
}

// Looks the slot up directly rather than through LoadedSlot; an empty slot simply answers 0.
LONGLONG GetAnimationSlotPosition(int slot) {
    LONGLONG position = 0;
    AnimationSlot* found = slots.Find(slot);
    if (found && found->seeking) found->seeking->GetCurrentPosition(&position);
    return position;
}

LONGLONG GetAnimationSlotStopPosition(int slot) {
    LONGLONG position = 0;
    AnimationSlot* found = slots.Find(slot);
    if (found && found->seeking) found->seeking->GetStopPosition(&position);
    return position;
}

}  // namespace vantor::animation

namespace vantor::testing {

void InstallAnimationSlot(int number, const AnimationSlotParts& parts) {
    // Replaces whatever the slot held. Seeking interface, graph builder and renderer stay null in
    // a slot built this way, so its positions answer 0 and Update has no texture to draw.
    AnimationSlot* made = slots.Replace(number, std::make_unique<AnimationSlot>());
    if (!made) return;
    AnimationSlot& slot = *made;
    auto take = [](auto* pointer) { return ComRef<std::remove_pointer_t<decltype(pointer)>>::Share(pointer); };
    slot.mediaControl = take(parts.mediaControl);
    slot.mediaEvent = take(parts.mediaEvent);
    slot.basicAudio = take(parts.basicAudio);
    slot.mediaPosition = take(parts.mediaPosition);
    slot.videoWindow = take(parts.videoWindow);
    slot.dvdControl = take(parts.dvdControl);
    slot.dvdInfo = take(parts.dvdInfo);
    slot.videoWidth = parts.videoWidth;
    slot.videoHeight = parts.videoHeight;
}

// Asks the image library by number on each call, so it follows an image that has been made again;
// null when the slot plays into no image.
IDirect3DTexture9* AnimationTargetTexture(int slot) {
    AnimationSlot* found = slots.Find(slot);
    if (!found || found->targetImage == 0 || !images.getImageTexture) return nullptr;
    return images.getImageTexture(found->targetImage);
}

}  // namespace vantor::testing

void LoadAnimation(const char* file, int slot) {
    if (!SlotIsLegal(slot)) return;
    // What the slot held goes before the new file is looked at, so a failed load does not bring it
    // back.
    slots.Remove(slot);
    vantor::core::MediaFile media(file, coreRecord);
    // A name the buffer cannot hold is refused, not cut to another file's name. This engine
    // builds no video graphs, so every other name leaves the slot empty too.
    ReportRuntimeError(kErrorNotOpened);
}

void LoadDvdAnimation(int slot) {
    if (!SlotIsLegal(slot)) return;
    slots.Remove(slot);
}

void DeleteAnimation(int slot) {
    // The lookup is there for its error report: deleting a slot that is not loaded is an error,
    // not a silent no-op.
    if (!LoadedSlot(slot)) return;
    slots.Remove(slot);
}

void PlayAnimation(int slot) { Play(slot, nullptr); }

void PlayAnimation(int slot, int x, int y) {
    // The two zeros make RunAnimationSlot use the video's own size at x, y.
    RECT rect{x, y, 0, 0};
    Play(slot, &rect);
}

void PlayAnimation(int slot, int x1, int y1, int x2, int y2) {
    RECT rect{x1, y1, x2, y2};
    Play(slot, &rect);
}

void PlayAnimation(int slot, int, int x1, int y1, int x2, int y2) { PlayAnimation(slot, x1, y1, x2, y2); }

// Checks image number and links before starting anything, so a refused call leaves a running video
// as it was. The image itself is prepared last, after the graph has started.
void PlayAnimationToImage(int slot, int image, int x1, int y1, int x2, int y2) {
    AnimationSlot* found = LoadedSlot(slot);
    if (!found) return;
    if (image < 1 || image > kMaxImage) {
        ReportRuntimeError(kErrorImageIllegal);
        return;
    }
    if (!images.imageExists || !images.createImageWithUsage || !images.getImageTexture || !images.getImageWidth ||
        !images.getImageHeight || !images.deleteImage) {
        ReportRuntimeError(kErrorImageIllegal);  // no image library to play into
        return;
    }
    RECT rect{x1, y1, x2, y2};
    if (!RunAnimationSlot(*found, rect, true)) {
        ReportRuntimeError(kErrorCannotRun);
        return;
    }
    MarkPlaying(*found, false);
    AnimationSlot& target = *found;
    target.targetImage = image;
    // The image must reach the rectangle's far corner, measured from its own origin. For 10, 10,
    // 100, 80 an image of 64 x 64 is deleted and made again as 100 x 80, while one of 200 x 200 is
    // kept with its contents.
    if (images.imageExists(image) && (images.getImageWidth(image) < x2 || images.getImageHeight(image) < y2)) {
        // Too small for the picture: made again at the needed size below.
        images.deleteImage(image);
    }
    if (!images.imageExists(image)) images.createImageWithUsage(image, x2, y2, 0);
}

void LoopAnimation(int slot) { Loop(slot, nullptr); }

void LoopAnimation(int slot, int, int x1, int y1, int x2, int y2) {
    RECT rect{x1, y1, x2, y2};
    Loop(slot, &rect);
}

void StopAnimation(int slot) {
    AnimationSlot* target = LoadedSlot(slot);
    if (!target) return;
    if (!target->mediaControl) {
        ReportRuntimeError(kErrorCannotStop);
        return;
    }
    // Ends the event polling in Update. The graph stays loaded, so the slot can be played again
    // without loading.
    target->running = 0;
    target->mediaControl->Stop();
    target->playing = 0;
    target->looping = 0;
}

void PauseAnimation(int slot) {
    AnimationSlot* target = LoadedSlot(slot);
    if (!target) return;
    if (!target->mediaControl) {
        ReportRuntimeError(kErrorCannotStop);
        return;
    }
    // Running stays 1, so Update goes on polling events and drawing the still picture.
    target->mediaControl->Pause();
    target->paused = 1;
}

// Continues from the current position. A loaded slot without a graph is passed over without an
// error, where PauseAnimation reports one.
void ResumeAnimation(int slot) {
    AnimationSlot* target = LoadedSlot(slot);
    if (!target || !target->mediaControl) return;
    target->mediaControl->Run();
    target->paused = 0;
}

void PlaceAnimation(int slot, int x1, int y1, int x2, int y2) {
    AnimationSlot* target = LoadedSlot(slot);
    if (!target) return;
    // Sets draw for the next update and place for later plays without coordinates. Zeros for right
    // and bottom are turned into the video size only by the next run.
    target->place = target->draw = RECT{x1, y1, x2, y2};
}

void SetAnimationVolume(int slot, int volume) {
    AnimationSlot* target = LoadedSlot(slot);
    if (!target) return;
    target->volume = volume;
    if (target->basicAudio)
        target->basicAudio->put_Volume(-(kFullVolume - std::clamp(volume, 0, kFullVolume)) * kHundredthsPerVolumeStep);
}

void SetAnimationSpeed(int slot, int speed) {
    AnimationSlot* target = LoadedSlot(slot);
    if (!target) return;
    target->speed = speed;
    // The graph takes a factor: 50 becomes 0.5, and anything above 100 is held at 1.0.
    if (target->mediaPosition) target->mediaPosition->put_Rate(std::clamp(speed, 0, kFullSpeed) / double(kFullSpeed));
}

namespace {
// Shared frame of the queries: the lookup reports a bad slot, and the query then answers 0.
template <typename Read>
int QuerySlot(int slot, Read read) {
    AnimationSlot* target = LoadedSlot(slot);
    return target ? read(*target) : 0;
}
}  // namespace

int GetAnimationVolume(int slot) {
    return QuerySlot(slot, [](AnimationSlot& s) { return s.volume; });
}
int GetAnimationSpeed(int slot) {
    return QuerySlot(slot, [](AnimationSlot& s) { return s.speed; });
}
int AnimationExists(int slot) { return SlotIsLegal(slot) && slots.Exists(slot) ? 1 : 0; }
int IsAnimationPlaying(int slot) {
    return QuerySlot(slot, [](AnimationSlot& s) { return int(s.playing); });
}
int IsAnimationPaused(int slot) {
    return QuerySlot(slot, [](AnimationSlot& s) { return int(s.paused); });
}
int IsAnimationLooping(int slot) {
    return QuerySlot(slot, [](AnimationSlot& s) { return int(s.looping); });
}

int AnimationPositionX(int slot) {
    // A draw rectangle whose right edge is 0 or less counts as not set, as before the first play;
    // the position is then 0.
    return QuerySlot(slot, [](AnimationSlot& s) { return s.draw.right <= 0 ? 0 : int(s.draw.left); });
}

int AnimationPositionY(int slot) {
    return QuerySlot(slot, [](AnimationSlot& s) { return s.draw.right <= 0 ? 0 : int(s.draw.top); });
}

int AnimationWidth(int slot) {
    // Without a set rectangle the video's own width is answered; with one from 10 to 330 the
    // answer is 320.
    return QuerySlot(
        slot, [](AnimationSlot& s) { return s.draw.right <= 0 ? s.videoWidth : int(s.draw.right - s.draw.left); });
}

int AnimationHeight(int slot) {
    return QuerySlot(
        slot, [](AnimationSlot& s) { return s.draw.right <= 0 ? s.videoHeight : int(s.draw.bottom - s.draw.top); });
}

// A title or chapter out of range, or a slot without a DVD control, is passed over without an
// error; only the slot lookup reports.
void PlayAnimationChapter(int slot, int title, int chapter) {
    AnimationSlot* target = LoadedSlot(slot);
    if (!target) return;
    if (title < 1 || title > kMaxDvdTitle || chapter < 1 || chapter > kMaxDvdChapter) return;
    IDvdControl2* dvd = target->dvdControl.Get();
    if (!dvd) return;
    for (int i = 0; i < 2; ++i) {
        dvd->Stop();
        // The block flag makes each call wait until the command has been carried out.
        dvd->PlayChapterInTitle(ULONG(title), ULONG(chapter), DVD_CMD_FLAG_Block, nullptr);
    }
}

// Tells its cases apart by value: -1 for a slot that is empty or has no DVD, 0 for an illegal
// slot, a title out of range or a failed query.
int GetAnimationChapterCount(int slot, int title) {
    if (!SlotIsLegal(slot)) return 0;
    AnimationSlot* target = slots.Find(slot);
    if (!target || !target->dvdInfo) return -1;
    if (title < 1 || title > kMaxDvdTitle) return 0;
    ULONG chapters = 0;
    if (FAILED(target->dvdInfo->GetNumberOfChapters(ULONG(title), &chapters))) return 0;
    return int(chapters);
}

// Holds for all slots at once. Drawing, event handling and video windows go on; textures just keep
// their last frame.
void SuspendAnimationFrames(BYTE flag) { framesSuspended = flag; }
