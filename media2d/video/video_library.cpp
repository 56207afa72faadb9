#include "media2d/video/video_library.h"
#include "media2d/video/video_testing.h"

#include <algorithm>
#include <cstring>

#include "media2d/video/texture_renderer.h"
#include "media2d/video/video_commands.h"
#include "platform/d3d9/d3d9.h"
#include "platform/win32/window.h"
#include "runtime/core/errors.h"
#include "runtime/core/image_links.h"
#include "runtime/display/display_library.h"
#include "platform/win32/com.h"

namespace {

constexpr int kSlotCount = 33;  // index = slot number; slot 0 is never loaded
constexpr int kMaxImage = 22000000;

constexpr int kErrorSlotIllegal = 2001;
constexpr int kErrorNotOpened = 2002;
constexpr int kErrorNotLoaded = 2004;
constexpr int kErrorCannotRun = 2007;
constexpr int kErrorCannotStop = 2008;
constexpr int kErrorImageIllegal = 501;

struct AnimationState {
    BYTE loaded;
    BYTE playing;
    BYTE paused;
    BYTE looping;
    int volume;
    int speed;
};

struct AnimationSlot {
    char fileName[256];
    IGraphBuilder* graphBuilder;
    IMediaControl* mediaControl;
    IMediaEventEx* mediaEvent;
    IBasicAudio* basicAudio;
    IMediaPosition* mediaPosition;
    IVideoWindow* videoWindow;
    IDvdControl2* dvdControl;
    IDvdInfo2* dvdInfo;
    // Further graph interfaces, only released; the first answers the slot's positions.
    IMediaSeeking* seeking;
    IUnknown* graphExtra[2];
    vantor::animation::CTextureRenderer* renderer;
    int videoWidth;
    int videoHeight;
    RECT draw;
    RECT place;
    BYTE running;
    BYTE loop;
    int targetImage;
};

AnimationState states[kSlotCount];
AnimationSlot slots[kSlotCount];
CoreRecord* coreRecord = nullptr;
IDirect3DDevice9* device = nullptr;
vantor::animation::ImageServices registeredServices;
vantor::animation::ImageServices services;  // as bound by the last PassCoreData
BYTE framesSuspended = 0;

void ZeroTables() {
    std::memset(static_cast<void*>(states), 0, sizeof states);
    std::memset(static_cast<void*>(slots), 0, sizeof slots);
}

void BindServices(CoreRecord* record) {
    coreRecord = record;
    device = GetD3DDevice();
    services = registeredServices;
    // Without services set by hand, those the image library published when it was wired.
    const vantor::core::ImageLinks& links = vantor::core::GetImageLinks();
    if (!services.getImageTexture && links.getImageTexture) {
        services.getImageTexture = links.getImageTexture;
        services.createImage = [](int image, int width, int height) {
            vantor::core::GetImageLinks().createImage(image, width, height);
        };
        services.createImageWithUsage = [](int image, int width, int height, int usage) {
            vantor::core::GetImageLinks().createImageWithUsage(image, width, height, DWORD(usage));
        };
        services.getImageWidth = links.getImageWidth;
        services.getImageHeight = links.getImageHeight;
        services.imageExists = links.imageExists;
        services.deleteImage = links.deleteImage;
    }
}

void FreeAnimationSlot(int number) {
    AnimationSlot& slot = slots[number];
    if (slot.mediaControl) slot.mediaControl->Stop();
    if (slot.videoWindow) {
        slot.videoWindow->put_Visible(0);
        slot.videoWindow->put_Owner(0);
        if (coreRecord) std::memset(coreRecord->excludedRect, 0, sizeof coreRecord->excludedRect);
    }
    ReleaseInterface(slot.graphExtra[1]);
    ReleaseInterface(slot.graphExtra[0]);
    ReleaseInterface(slot.seeking);
    ReleaseInterface(slot.dvdInfo);
    ReleaseInterface(slot.dvdControl);
    ReleaseInterface(slot.videoWindow);
    ReleaseInterface(slot.mediaPosition);
    ReleaseInterface(slot.basicAudio);
    ReleaseInterface(slot.mediaEvent);
    ReleaseInterface(slot.mediaControl);
    ReleaseInterface(slot.graphBuilder);
    delete slot.renderer;
    slot.renderer = nullptr;
    slot.targetImage = 0;
    slot.running = 0;
}

void FreeEverySlot() {
    for (int number = 0; number < kSlotCount; ++number) FreeAnimationSlot(number);
}

bool SlotIsLegal(int slot) {
    if (slot >= 1 && slot <= 32) return true;
    ReportRuntimeError(kErrorSlotIllegal);
    return false;
}

// A legal, loaded slot, or false after reporting.
bool SlotIsLoaded(int slot) {
    if (!SlotIsLegal(slot)) return false;
    if (states[slot].loaded) return true;
    ReportRuntimeError(kErrorNotLoaded);
    return false;
}

// Runs the slot's graph at the rectangle (stored as the place first when store is set, else
// the place is used); 0 when there is no graph to run.
int RunAnimationSlot(int number, RECT rect, bool store) {
    AnimationSlot& slot = slots[number];
    if (store) slot.place = rect;
    else rect = slot.place;
    if (!slot.mediaControl) return 0;
    if (rect.right == 0 && rect.bottom == 0)
        slot.draw = RECT{rect.left, rect.top, rect.left + slot.videoWidth, rect.top + slot.videoHeight};
    else
        slot.draw = rect;
    slot.running = 1;
    if (slot.mediaPosition) slot.mediaPosition->put_CurrentPosition(0.0);
    slot.mediaControl->Run();
    return 1;
}

void MarkPlaying(int slot, bool looping) {
    slots[slot].loop = looping ? 1 : 0;
    states[slot].playing = 1;
    states[slot].looping = looping ? 1 : 0;
    states[slot].paused = 0;
}

void Play(int slot, const RECT* rect) {
    if (!SlotIsLoaded(slot)) return;
    if (!RunAnimationSlot(slot, rect ? *rect : RECT{}, rect != nullptr)) {
        ReportRuntimeError(kErrorCannotRun);
        return;
    }
    MarkPlaying(slot, false);
}

void Loop(int slot, const RECT* rect) {
    if (!SlotIsLoaded(slot)) return;
    RunAnimationSlot(slot, rect ? *rect : RECT{}, rect != nullptr);
    MarkPlaying(slot, true);
}

// The frame into the target image, nearest sample across the draw rectangle converted to
// the image's texture size.
void CopyIntoTargetImage(AnimationSlot& slot) {
    IDirect3DTexture9* video = slot.renderer ? slot.renderer->Texture() : nullptr;
    // Resolved by number each frame: the image may have been replaced since playing began.
    IDirect3DTexture9* image = services.getImageTexture ? services.getImageTexture(slot.targetImage) : nullptr;
    if (!video || !image || !services.getImageWidth || !services.getImageHeight) return;
    const int imageWidth = services.getImageWidth(slot.targetImage);
    const int imageHeight = services.getImageHeight(slot.targetImage);
    D3DSURFACE_DESC videoDesc{}, imageDesc{};
    if (imageWidth <= 0 || imageHeight <= 0 || FAILED(video->GetLevelDesc(0, &videoDesc)) ||
        FAILED(image->GetLevelDesc(0, &imageDesc)))
        return;
    const double fx = double(imageDesc.Width) / imageWidth, fy = double(imageDesc.Height) / imageHeight;
    RECT rect{LONG(slot.draw.left * fx), LONG(slot.draw.top * fy), LONG(slot.draw.right * fx), LONG(slot.draw.bottom * fy)};
    D3DLOCKED_RECT in{}, out{};
    if (FAILED(video->LockRect(0, &in, nullptr, D3DLOCK_READONLY))) return;
    if (SUCCEEDED(image->LockRect(0, &out, nullptr, 0))) {
        using vantor::animation::PixelBlock;
        using vantor::animation::TextureBytesPerPixel;
        PixelBlock source{static_cast<BYTE*>(in.pBits), in.Pitch, std::min<int>(slot.videoWidth, int(videoDesc.Width)),
                          std::min<int>(slot.videoHeight, int(videoDesc.Height)), TextureBytesPerPixel(videoDesc.Format)};
        PixelBlock target{static_cast<BYTE*>(out.pBits), out.Pitch, int(imageDesc.Width), int(imageDesc.Height),
                          TextureBytesPerPixel(imageDesc.Format)};
        vantor::animation::CopyVideoIntoImage(source, target, rect);
        image->UnlockRect(0);
    }
    video->UnlockRect(0);
}

void PlaceVideoWindow(AnimationSlot& slot) {
    if (!coreRecord) return;
    coreRecord->excludedRect[0] = slot.draw.left;
    coreRecord->excludedRect[1] = slot.draw.top;
    coreRecord->excludedRect[2] = slot.draw.right;
    coreRecord->excludedRect[3] = slot.draw.bottom;
    RECT client{};
    GetClientRect(coreRecord->window, &client);
    // Without a display size yet the window is placed unscaled.
    const double fx = coreRecord->displayWidth > 0 ? double(client.right - client.left) / coreRecord->displayWidth : 1.0;
    const double fy = coreRecord->displayHeight > 0 ? double(client.bottom - client.top) / coreRecord->displayHeight : 1.0;
    slot.videoWindow->SetWindowPosition(LONG(slot.draw.left * fx), LONG(slot.draw.top * fy),
                                        LONG((slot.draw.right - slot.draw.left) * fx),
                                        LONG((slot.draw.bottom - slot.draw.top) * fy));
}

}  // namespace

namespace vantor::animation {

void Constructor(HMODULE) { ZeroTables(); }

void Destructor() {
    FreeEverySlot();
    ZeroTables();
}

void SetErrorHandler(int* word) { vantor::core::sharedErrorPointer = word; }

void PassCoreData(CoreRecord* record) { BindServices(record); }

void RefreshD3D(int mode) {
    if (mode == 0) {
        FreeEverySlot();
        return;
    }
    ZeroTables();
    BindServices(coreRecord);
}

void Update() {
    for (int number = 0; number < kSlotCount; ++number) {
        AnimationSlot& slot = slots[number];
        if (!slot.mediaControl) continue;
        if (!slot.videoWindow && slot.renderer && !framesSuspended) slot.renderer->CopyVideoFrame();
        if (slot.running && slot.mediaEvent) {
            LONG code = 0;
            LONG_PTR first = 0, second = 0;
            if (slot.mediaEvent->GetEvent(&code, &first, &second, 0) == S_OK) {
                if (code == EC_COMPLETE) {
                    if (!slot.loop) states[number].playing = 0;
                    else if (slot.mediaPosition) slot.mediaPosition->put_CurrentPosition(0.0);
                }
                slot.mediaEvent->FreeEventParams(code, first, second);
            }
        }
        if (slot.videoWindow) {
            PlaceVideoWindow(slot);
        } else if (slot.targetImage == 0) {
            if (services.pasteTextureAsSprite && slot.renderer && slot.renderer->Texture())
                services.pasteTextureAsSprite(slot.renderer->Texture(), slot.renderer->UScale(), slot.renderer->VScale(),
                                              slot.draw.left, slot.draw.top, slot.draw.right, slot.draw.bottom);
        } else {
            CopyIntoTargetImage(slot);
        }
    }
}

void SetImageServices(const ImageServices& given) {
    registeredServices = given;
    services = given;
}

LONGLONG GetAnimationSlotPosition(int slot) {
    LONGLONG position = 0;
    if (slot >= 0 && slot < kSlotCount && slots[slot].seeking) slots[slot].seeking->GetCurrentPosition(&position);
    return position;
}

LONGLONG GetAnimationSlotStopPosition(int slot) {
    LONGLONG position = 0;
    if (slot >= 0 && slot < kSlotCount && slots[slot].seeking) slots[slot].seeking->GetStopPosition(&position);
    return position;
}

}  // namespace vantor::animation

namespace vantor::testing {

void InstallAnimationSlot(int number, const AnimationSlotParts& parts) {
    if (number < 1 || number >= kSlotCount) return;
    FreeAnimationSlot(number);
    AnimationSlot& slot = slots[number];
    auto take = [](auto* pointer) {
        if (pointer) pointer->AddRef();
        return pointer;
    };
    slot.mediaControl = take(parts.mediaControl);
    slot.mediaEvent = take(parts.mediaEvent);
    slot.basicAudio = take(parts.basicAudio);
    slot.mediaPosition = take(parts.mediaPosition);
    slot.videoWindow = take(parts.videoWindow);
    slot.dvdControl = take(parts.dvdControl);
    slot.dvdInfo = take(parts.dvdInfo);
    slot.videoWidth = parts.videoWidth;
    slot.videoHeight = parts.videoHeight;
    states[number] = AnimationState{1, 0, 0, 0, 100, 100};
}

IDirect3DTexture9* AnimationTargetTexture(int slot) {
    if (slot < 1 || slot >= kSlotCount || slots[slot].targetImage == 0 || !services.getImageTexture) return nullptr;
    return services.getImageTexture(slots[slot].targetImage);
}

}  // namespace vantor::testing

void LoadAnimation(const char* file, int slot) {
    if (!SlotIsLegal(slot)) return;
    if (states[slot].loaded) {
        FreeAnimationSlot(slot);
        states[slot] = AnimationState{};
    }
    char name[MAX_PATH] = {};
    std::strncpy(name, file ? file : "", MAX_PATH - 1);
    if (coreRecord && coreRecord->mediaLookup) coreRecord->mediaLookup(name);
    if (coreRecord && coreRecord->mediaUnscramble) coreRecord->mediaUnscramble(name);
    // This engine builds no video graphs: the slot stays empty.
    ReportRuntimeError(kErrorNotOpened);
    if (coreRecord && coreRecord->mediaRescramble) coreRecord->mediaRescramble(name);
}

void LoadDvdAnimation(int slot) {
    if (!SlotIsLegal(slot)) return;
    if (states[slot].loaded) {
        FreeAnimationSlot(slot);
        states[slot] = AnimationState{};
    }
}

void DeleteAnimation(int slot) {
    if (!SlotIsLoaded(slot)) return;
    FreeAnimationSlot(slot);
    states[slot].loaded = 0;
}

void PlayAnimation(int slot) { Play(slot, nullptr); }

void PlayAnimation(int slot, int x, int y) {
    RECT rect{x, y, 0, 0};
    Play(slot, &rect);
}

void PlayAnimation(int slot, int x1, int y1, int x2, int y2) {
    RECT rect{x1, y1, x2, y2};
    Play(slot, &rect);
}

void PlayAnimation(int slot, int, int x1, int y1, int x2, int y2) { PlayAnimation(slot, x1, y1, x2, y2); }

void PlayAnimationToImage(int slot, int image, int x1, int y1, int x2, int y2) {
    if (!SlotIsLoaded(slot)) return;
    if (image < 1 || image > kMaxImage) {
        ReportRuntimeError(kErrorImageIllegal);
        return;
    }
    if (!services.imageExists || !services.createImageWithUsage || !services.getImageTexture ||
        !services.getImageWidth || !services.getImageHeight || !services.deleteImage) {
        ReportRuntimeError(kErrorImageIllegal);  // no image library to play into
        return;
    }
    RECT rect{x1, y1, x2, y2};
    if (!RunAnimationSlot(slot, rect, true)) {
        ReportRuntimeError(kErrorCannotRun);
        return;
    }
    MarkPlaying(slot, false);
    AnimationSlot& target = slots[slot];
    target.targetImage = image;
    if (services.imageExists(image) &&
        (services.getImageWidth(image) < x2 || services.getImageHeight(image) < y2)) {
        // Too small for the picture: made again at the needed size below.
        services.deleteImage(image);
    }
    if (!services.imageExists(image)) services.createImageWithUsage(image, x2, y2, 0);
}

void LoopAnimation(int slot) { Loop(slot, nullptr); }

void LoopAnimation(int slot, int, int x1, int y1, int x2, int y2) {
    RECT rect{x1, y1, x2, y2};
    Loop(slot, &rect);
}

void StopAnimation(int slot) {
    if (!SlotIsLoaded(slot)) return;
    AnimationSlot& target = slots[slot];
    if (!target.mediaControl) {
        ReportRuntimeError(kErrorCannotStop);
        return;
    }
    target.running = 0;
    target.mediaControl->Stop();
    states[slot].playing = 0;
    states[slot].looping = 0;
}

void PauseAnimation(int slot) {
    if (!SlotIsLoaded(slot)) return;
    if (!slots[slot].mediaControl) {
        ReportRuntimeError(kErrorCannotStop);
        return;
    }
    slots[slot].mediaControl->Pause();
    states[slot].paused = 1;
}

void ResumeAnimation(int slot) {
    if (!SlotIsLoaded(slot)) return;
    if (!slots[slot].mediaControl) return;
    slots[slot].mediaControl->Run();
    states[slot].paused = 0;
}

void PlaceAnimation(int slot, int x1, int y1, int x2, int y2) {
    if (!SlotIsLoaded(slot)) return;
    slots[slot].place = slots[slot].draw = RECT{x1, y1, x2, y2};
}

void SetAnimationVolume(int slot, int volume) {
    if (!SlotIsLoaded(slot)) return;
    states[slot].volume = volume;
    if (slots[slot].basicAudio) slots[slot].basicAudio->put_Volume(-(100 - std::clamp(volume, 0, 100)) * 100);
}

void SetAnimationSpeed(int slot, int speed) {
    if (!SlotIsLoaded(slot)) return;
    states[slot].speed = speed;
    if (slots[slot].mediaPosition) slots[slot].mediaPosition->put_Rate(std::clamp(speed, 0, 100) / 100.0);
}

int GetAnimationVolume(int slot) { return SlotIsLoaded(slot) ? states[slot].volume : 0; }
int GetAnimationSpeed(int slot) { return SlotIsLoaded(slot) ? states[slot].speed : 0; }
int AnimationExists(int slot) { return SlotIsLegal(slot) ? states[slot].loaded : 0; }
int IsAnimationPlaying(int slot) { return SlotIsLoaded(slot) ? states[slot].playing : 0; }
int IsAnimationPaused(int slot) { return SlotIsLoaded(slot) ? states[slot].paused : 0; }
int IsAnimationLooping(int slot) { return SlotIsLoaded(slot) ? states[slot].looping : 0; }

int AnimationPositionX(int slot) {
    if (!SlotIsLoaded(slot)) return 0;
    return slots[slot].draw.right <= 0 ? 0 : slots[slot].draw.left;
}

int AnimationPositionY(int slot) {
    if (!SlotIsLoaded(slot)) return 0;
    return slots[slot].draw.right <= 0 ? 0 : slots[slot].draw.top;
}

int AnimationWidth(int slot) {
    if (!SlotIsLoaded(slot)) return 0;
    const RECT& draw = slots[slot].draw;
    return draw.right <= 0 ? slots[slot].videoWidth : draw.right - draw.left;
}

int AnimationHeight(int slot) {
    if (!SlotIsLoaded(slot)) return 0;
    const RECT& draw = slots[slot].draw;
    return draw.right <= 0 ? slots[slot].videoHeight : draw.bottom - draw.top;
}

void PlayAnimationChapter(int slot, int title, int chapter) {
    if (!SlotIsLoaded(slot)) return;
    if (title < 1 || title > 99 || chapter < 1 || chapter > 999) return;
    IDvdControl2* dvd = slots[slot].dvdControl;
    if (!dvd) return;
    for (int i = 0; i < 2; ++i) {
        dvd->Stop();
        dvd->PlayChapterInTitle(ULONG(title), ULONG(chapter), DVD_CMD_FLAG_Block, nullptr);
    }
}

int GetAnimationChapterCount(int slot, int title) {
    if (!SlotIsLegal(slot)) return 0;
    if (!states[slot].loaded || !slots[slot].dvdInfo) return -1;
    if (title < 1 || title > 99) return 0;
    ULONG chapters = 0;
    if (FAILED(slots[slot].dvdInfo->GetNumberOfChapters(ULONG(title), &chapters))) return 0;
    return int(chapters);
}

void SuspendAnimationFrames(BYTE flag) { framesSuspended = flag; }
