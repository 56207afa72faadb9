// Video slots: the commands' errors on empty and illegal slots, the behaviour on a slot put
// together from recording interfaces, and the renderer's pixel conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media2d/video/texture_renderer.h"
#include "media2d/video/video_commands.h"
#include "media2d/video/video_hooks.h"
#include "media2d/video/video_library.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/image_links.h"
#include "tests/media2d/video/frame_sample.h"

namespace {

using vantor::testing::FrameSample;

using namespace vantor::animation;

// One log for all interfaces of the graph, so a test can check the order of calls across them.
// SetUp and LoadRecordingSlot empty it, and tests clear it again just before the step they
// examine.
std::vector<std::string> calls;

// Every argument arrives as a double, so the text must use floating conversions such as %.0f even
// for whole numbers; %d would be undefined behaviour. Arguments the text doesn't use are ignored,
// and snprintf cuts the result at 127 characters.
std::string Format(const char* text, double a = 0, double b = 0, double c = 0, double d = 0) {
    char buffer[128];
    snprintf(buffer, sizeof buffer, text, a, b, c, d);
    return buffer;
}

// One object standing in for every interface of a video graph, recording each call.
class RecordingGraph final : public IMediaControl,
                             public IMediaEventEx,
                             public IBasicAudio,
                             public IMediaPosition,
                             public IVideoWindow,
                             public IDvdControl2,
                             public IDvdInfo2 {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++references; }
    // Only counts and never deletes, because the graph is a member of the fixture and not a heap
    // object.
    ULONG Release() override { return --references; }

    HRESULT Run() override { return Log("Run"); }
    HRESULT Pause() override { return Log("Pause"); }
    HRESULT Stop() override { return Log("Stop"); }
    HRESULT GetState(LONG, OAFilterState*) override { return E_NOTIMPL; }

    // Hands out pendingEvents from the front, one per call. When none is left it answers E_ABORT,
    // as the real interface does when no event arrives in time, so a caller that loops until
    // failure comes to an end.
    HRESULT GetEvent(LONG* code, LONG_PTR* a, LONG_PTR* b, LONG) override {
        if (pendingEvents.empty()) return E_ABORT;
        *code = pendingEvents.front();
        pendingEvents.erase(pendingEvents.begin());
        *a = *b = 0;
        return S_OK;
    }
    HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return Log("FreeEventParams"); }

    HRESULT put_Volume(LONG v) override { return Log(Format("put_Volume %.0f", v)); }
    HRESULT get_Volume(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Balance(LONG) override { return E_NOTIMPL; }
    HRESULT get_Balance(LONG*) override { return E_NOTIMPL; }

    HRESULT get_Duration(REFTIME*) override { return E_NOTIMPL; }
    HRESULT put_CurrentPosition(REFTIME t) override { return Log(Format("put_CurrentPosition %.1f", t)); }
    HRESULT get_CurrentPosition(REFTIME*) override { return E_NOTIMPL; }
    HRESULT get_StopTime(REFTIME*) override { return E_NOTIMPL; }
    HRESULT put_StopTime(REFTIME) override { return E_NOTIMPL; }
    HRESULT put_Rate(double r) override { return Log(Format("put_Rate %.2f", r)); }
    HRESULT get_Rate(double*) override { return E_NOTIMPL; }

    HRESULT put_Visible(LONG v) override { return Log(Format("put_Visible %.0f", v)); }
    HRESULT put_Owner(OAHWND) override { return Log("put_Owner"); }
    HRESULT SetWindowPosition(LONG l, LONG t, LONG w, LONG h) override {
        return Log(Format("SetWindowPosition %.0f %.0f %.0f %.0f", l, t, w, h));
    }

    HRESULT PlayChapterInTitle(ULONG title, ULONG chapter, DWORD flags, IDvdCmd**) override {
        return Log(Format("PlayChapterInTitle %.0f %.0f %.0f", title, chapter, flags));
    }
    // The count depends on the title, so a test can tell that the right title number was passed
    // on: title 4 gives 12.
    HRESULT GetNumberOfChapters(ULONG title, ULONG* chapters) override {
        *chapters = title * 3;
        return S_OK;
    }

    // Starts at 1 for the fixture's own reference. Once a slot has released all it took, the count
    // must be back at 1.
    ULONG references = 1;
    std::vector<LONG> pendingEvents;

private:
    // Records the call and reports success, so the library carries on as with a working graph.
    static HRESULT Log(const std::string& call) {
        calls.push_back(call);
        return S_OK;
    }
};

// Sets the video library up afresh for each test and shuts it down afterwards. Tests that need a
// loaded slot call LoadRecordingSlot, drive slot 3 through the public commands, and then compare
// the recorded calls and the error word.
class VideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        Constructor(nullptr);
        SetErrorHandler(vantor::core::RuntimeErrorWordAddress());
        PassCoreData(GetCoreRecord());
        // Drops any code left in the error word, so a test's first check sees only its own
        // commands.
        Error();
        calls.clear();
    }
    void TearDown() override {
        Destructor();
        // Takes back image links a test may have published. Without this the fake images would
        // reach later tests, and the one that expects no image library would depend on the test
        // order.
        vantor::core::PublishImageLinks({});
    }
    // Reading also resets the word, so each call reports only what happened since the previous
    // one, and a second call in a row returns 0.
    static int Error() {
        int code = *vantor::core::RuntimeErrorWordAddress();
        *vantor::core::RuntimeErrorWordAddress() = 0;
        return code;
    }
    // Slot 3 loaded with the recording graph (no video window unless asked).
    void LoadRecordingSlot(bool withWindow = false, bool withDvd = false) {
        // The same object is given for each part, converted to a different interface. Parts that
        // aren't set here stay as AnimationSlotParts leaves them, which is how a test gets a slot
        // with no window or no DVD.
        vantor::testing::AnimationSlotParts parts;
        parts.mediaControl = &graph;
        parts.mediaEvent = &graph;
        parts.basicAudio = &graph;
        parts.mediaPosition = &graph;
        if (withWindow) parts.videoWindow = &graph;
        if (withDvd) {
            parts.dvdControl = &graph;
            parts.dvdInfo = &graph;
        }
        parts.videoWidth = 320;
        parts.videoHeight = 240;
        vantor::testing::InstallAnimationSlot(3, parts);
        // Calls made while the slot was being installed are not part of what the tests compare.
        calls.clear();
    }
    // Destroyed only after TearDown has run the library's Destructor, so the library can still
    // call these interfaces while it shuts down.
    RecordingGraph graph;
};

// Slots 1 and 32 are the ends of the legal range: there a failed load gives 2002, even for a null
// name, while 0 and 33 give 2001. The DVD variant differs, as on a legal slot it reports nothing
// although the slot stays empty.
TEST_F(VideoTest, LoadingReports2002AndLeavesTheSlotEmpty) {
    LoadAnimation("intro.avi", 1);
    EXPECT_EQ(Error(), 2002);
    EXPECT_EQ(AnimationExists(1), 0);
    EXPECT_EQ(Error(), 0);
    LoadAnimation(nullptr, 32);
    EXPECT_EQ(Error(), 2002);
    LoadAnimation("intro.avi", 0);
    EXPECT_EQ(Error(), 2001);
    LoadAnimation("intro.avi", 33);
    EXPECT_EQ(Error(), 2001);
    LoadDvdAnimation(1);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(AnimationExists(1), 0);
    LoadDvdAnimation(40);
    EXPECT_EQ(Error(), 2001);
}

// A name longer than the name buffer is refused before the name hooks, not cut.
TEST_F(VideoTest, NamesOf260CharactersOrMoreAreRefusedBeforeTheHooks) {
    // Static so that the lambda can reach it without a capture. It outlives a single run of the
    // test, hence the clear.
    static std::vector<size_t> hooked;
    hooked.clear();
    CoreRecord* record = GetCoreRecord();
    record->mediaLookup = [](char* name) { hooked.push_back(std::strlen(name)); };
    // With its terminator this name fills exactly 260 bytes. It is the longest that reaches the
    // hook, and its 2002 comes from the load that follows.
    LoadAnimation(std::string(259, 'v').c_str(), 1);
    EXPECT_EQ(Error(), 2002);
    EXPECT_EQ(hooked, (std::vector<size_t>{259}));
    // Slot 3 is filled first to show that a refused name still costs the slot its old animation:
    // AnimationExists gives 0 afterwards.
    LoadRecordingSlot();
    for (size_t length : {260u, 700u}) {
        LoadAnimation(std::string(length, 'v').c_str(), 3);
        EXPECT_EQ(Error(), 2002);
        EXPECT_EQ(AnimationExists(3), 0);
    }
    // Neither SetUp nor TearDown resets this hook itself, so the test takes its own one out.
    record->mediaLookup = nullptr;
    EXPECT_EQ(hooked, (std::vector<size_t>{259}));
}

TEST_F(VideoTest, EveryCommandOnEmptyAndIllegalSlots) {
    struct Case {
        const char* name;
        std::function<void(int)> command;
        int emptyError;  // on an empty slot
    };
    // The lambdas for the getters also check the returned value, which must be 0 for an empty slot
    // and an illegal one alike. The chapter count is the exception: -1 marks a legal but empty
    // slot, 0 an illegal one.
    const std::vector<Case> cases = {
        {"DeleteAnimation", [](int s) { DeleteAnimation(s); }, 2004},
        {"PlayAnimation", [](int s) { PlayAnimation(s); }, 2004},
        {"PlayAnimation x y", [](int s) { PlayAnimation(s, 1, 2); }, 2004},
        {"PlayAnimation rect", [](int s) { PlayAnimation(s, 1, 2, 3, 4); }, 2004},
        {"PlayAnimation six", [](int s) { PlayAnimation(s, 0, 1, 2, 3, 4); }, 2004},
        {"PlayAnimationToImage", [](int s) { PlayAnimationToImage(s, 1, 0, 0, 8, 8); }, 2004},
        {"LoopAnimation", [](int s) { LoopAnimation(s); }, 2004},
        {"LoopAnimation six", [](int s) { LoopAnimation(s, 0, 1, 2, 3, 4); }, 2004},
        {"StopAnimation", [](int s) { StopAnimation(s); }, 2004},
        {"PauseAnimation", [](int s) { PauseAnimation(s); }, 2004},
        {"ResumeAnimation", [](int s) { ResumeAnimation(s); }, 2004},
        {"PlaceAnimation", [](int s) { PlaceAnimation(s, 1, 2, 3, 4); }, 2004},
        {"SetAnimationVolume", [](int s) { SetAnimationVolume(s, 50); }, 2004},
        {"SetAnimationSpeed", [](int s) { SetAnimationSpeed(s, 50); }, 2004},
        {"GetAnimationVolume", [](int s) { EXPECT_EQ(GetAnimationVolume(s), 0); }, 2004},
        {"GetAnimationSpeed", [](int s) { EXPECT_EQ(GetAnimationSpeed(s), 0); }, 2004},
        {"IsAnimationPlaying", [](int s) { EXPECT_EQ(IsAnimationPlaying(s), 0); }, 2004},
        {"IsAnimationPaused", [](int s) { EXPECT_EQ(IsAnimationPaused(s), 0); }, 2004},
        {"IsAnimationLooping", [](int s) { EXPECT_EQ(IsAnimationLooping(s), 0); }, 2004},
        {"AnimationPositionX", [](int s) { EXPECT_EQ(AnimationPositionX(s), 0); }, 2004},
        {"AnimationPositionY", [](int s) { EXPECT_EQ(AnimationPositionY(s), 0); }, 2004},
        {"AnimationWidth", [](int s) { EXPECT_EQ(AnimationWidth(s), 0); }, 2004},
        {"AnimationHeight", [](int s) { EXPECT_EQ(AnimationHeight(s), 0); }, 2004},
        {"PlayAnimationChapter", [](int s) { PlayAnimationChapter(s, 1, 1); }, 2004},
        {"AnimationExists", [](int s) { EXPECT_EQ(AnimationExists(s), 0); }, 0},
        {"GetAnimationChapterCount",
         [](int s) { EXPECT_EQ(GetAnimationChapterCount(s, 1), s >= 1 && s <= 32 ? -1 : 0); }, 0},
    };
    // Slot 5 is never loaded here. The values 0 and 33 lie just outside the legal range, and 2001
    // is expected there even from commands that accept an empty slot silently. Error resets the
    // word, so each command is judged alone.
    for (const Case& c : cases) {
        c.command(5);
        EXPECT_EQ(Error(), c.emptyError) << c.name << " on an empty slot";
        for (int illegal : {0, 33, -1}) {
            c.command(illegal);
            EXPECT_EQ(Error(), 2001) << c.name << " on slot " << illegal;
        }
    }
    Update();  // nothing to do
    EXPECT_EQ(Error(), 0);
}

TEST_F(VideoTest, PlayStopPauseAndResumeDriveTheGraph) {
    LoadRecordingSlot();
    EXPECT_EQ(AnimationExists(3), 1);
    EXPECT_EQ(GetAnimationVolume(3), 100);
    // Playing rewinds before it runs the graph, so a video that was played before starts from its
    // beginning.
    PlayAnimation(3, 10, 20);
    EXPECT_EQ(calls, (std::vector<std::string>{"put_CurrentPosition 0.0", "Run"}));
    EXPECT_EQ(IsAnimationPlaying(3), 1);
    EXPECT_EQ(IsAnimationLooping(3), 0);
    // A place without a far corner takes the video's size.
    EXPECT_EQ(AnimationPositionX(3), 10);
    EXPECT_EQ(AnimationPositionY(3), 20);
    EXPECT_EQ(AnimationWidth(3), 320);
    EXPECT_EQ(AnimationHeight(3), 240);
    // The last two numbers are the far corner, not a size: 105 - 5 = 100 wide and 56 - 6 = 50
    // high.
    PlaceAnimation(3, 5, 6, 105, 56);
    EXPECT_EQ(AnimationWidth(3), 100);
    EXPECT_EQ(AnimationHeight(3), 50);
    calls.clear();
    PauseAnimation(3);
    EXPECT_EQ(IsAnimationPaused(3), 1);
    // Resuming logs Run without put_CurrentPosition, so playback goes on from where it was paused.
    ResumeAnimation(3);
    EXPECT_EQ(IsAnimationPaused(3), 0);
    StopAnimation(3);
    EXPECT_EQ(IsAnimationPlaying(3), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"Pause", "Run", "Stop"}));
    LoopAnimation(3);
    EXPECT_EQ(IsAnimationLooping(3), 1);
    EXPECT_EQ(AnimationWidth(3), 100);  // the stored place is used again
    EXPECT_EQ(Error(), 0);
}

// The slot keeps the number it was given, and only the value sent to the graph is limited to
// 0..100. Volume becomes (v - 100) * 100, so 50 gives -5000, and 150 counts as 100 and gives 0.
TEST_F(VideoTest, VolumeAndSpeedAreClampedForTheGraph) {
    LoadRecordingSlot();
    const std::pair<int, const char*> volumes[] = {{0, "put_Volume -10000"},
                                                   {100, "put_Volume 0"},
                                                   {50, "put_Volume -5000"},
                                                   {150, "put_Volume 0"},
                                                   {-20, "put_Volume -10000"}};
    for (const auto& [volume, call] : volumes) {
        calls.clear();
        SetAnimationVolume(3, volume);
        EXPECT_EQ(GetAnimationVolume(3), volume);
        EXPECT_EQ(calls, std::vector<std::string>{call});
    }
    // Speed is a percentage: 50 / 100 gives 0.50. As 300 is limited to 100, a video can't be
    // played faster than normal this way, although the getter still returns 300.
    const std::pair<int, const char*> speeds[] = {{50, "put_Rate 0.50"}, {300, "put_Rate 1.00"}, {-5, "put_Rate 0.00"}};
    for (const auto& [speed, call] : speeds) {
        calls.clear();
        SetAnimationSpeed(3, speed);
        EXPECT_EQ(GetAnimationSpeed(3), speed);
        EXPECT_EQ(calls, std::vector<std::string>{call});
    }
}

// The end of a video is noticed only when Update fetches EC_COMPLETE from the graph. A slot
// started with PlayAnimation then stops counting as playing, while a looping one is rewound and
// plays on.
TEST_F(VideoTest, UpdateEndsOrRewindsAtTheEndOfTheVideo) {
    LoadRecordingSlot();
    PlayAnimation(3, 0, 0, 100, 100);
    graph.pendingEvents = {EC_COMPLETE};
    calls.clear();
    Update();
    EXPECT_EQ(IsAnimationPlaying(3), 0);
    LoopAnimation(3);
    graph.pendingEvents = {EC_COMPLETE};
    calls.clear();
    Update();
    EXPECT_EQ(IsAnimationPlaying(3), 1);
    // The rewind alone continues the loop, with no second Run. The event's parameters are freed
    // afterwards, as each event fetched with GetEvent requires.
    EXPECT_EQ(calls, (std::vector<std::string>{"put_CurrentPosition 0.0", "FreeEventParams"}));
}

TEST_F(VideoTest, VideoWindowFollowsTheDrawRectangleAndIsHiddenWhenFreed) {
    LoadRecordingSlot(true);
    CoreRecord* record = GetCoreRecord();
    record->displayWidth = 0;  // no display yet: placed unscaled
    PlayAnimation(3, 10, 20, 110, 70);
    calls.clear();
    Update();
    // Update also publishes the video's rectangle in the core record as corners, so index 0 is the
    // left edge 10 and index 3 the bottom edge 70.
    EXPECT_EQ(record->excludedRect[0], 10);
    EXPECT_EQ(record->excludedRect[3], 70);
    ASSERT_EQ(calls.size(), 1u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The coordinates themselves are not compared.
    EXPECT_EQ(calls[0].rfind("SetWindowPosition", 0), 0u);
    calls.clear();
    DeleteAnimation(3);
    // The order matters: the graph is stopped and its window hidden before the owner is changed,
    // since a video window that loses its owner while visible can show up as a window of its own.
    EXPECT_EQ(calls, (std::vector<std::string>{"Stop", "put_Visible 0", "put_Owner"}));
    EXPECT_EQ(record->excludedRect[0], 0);
    EXPECT_EQ(AnimationExists(3), 0);
    EXPECT_EQ(graph.references, 1u);  // every reference the slot took was given back
}

TEST_F(VideoTest, DvdChaptersPlayTwiceAndAreCounted) {
    LoadRecordingSlot(false, true);
    // Expects the Stop and play pair twice for a single command, with title and chapter passed
    // through unchanged.
    PlayAnimationChapter(3, 2, 5);
    // One Stop entry serves both the media control and the DVD control here.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"Stop", "PlayChapterInTitle 2 5 4", "Stop", "PlayChapterInTitle 2 5 4"}));
    calls.clear();
    // DVD titles end at 99 and chapters at 999, so both commands are just out of range. They are
    // dropped without a call to the graph and without an error code.
    PlayAnimationChapter(3, 100, 5);
    PlayAnimationChapter(3, 2, 1000);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(GetAnimationChapterCount(3, 4), 12);
    EXPECT_EQ(GetAnimationChapterCount(3, 0), 0);
    EXPECT_EQ(Error(), 0);
}

// Image links recording what the video library asks of them.
struct FakeImages {
    // Static because the link functions below have no captures and can keep their state only here.
    // SetUp doesn't reset these members, so each test sets those it relies on.
    static inline std::vector<std::string> log;
    static inline int width = 0, height = 0;
    static inline bool exists = false;
    static inline IDirect3DTexture9* texture = nullptr;
};

// Models a single image: apart from the log, the image number is ignored. Deleting and creating
// update the shared state, so later size and texture queries agree with what the library did.
vantor::core::ImageLinks FakeImageLinks() {
    vantor::core::ImageLinks s;
    s.imageExists = [](int) { return FakeImages::exists ? 1 : 0; };
    s.getImageWidth = [](int) { return FakeImages::width; };
    s.getImageHeight = [](int) { return FakeImages::height; };
    s.deleteImage = [](int image) {
        FakeImages::log.push_back("delete " + std::to_string(image));
        FakeImages::exists = false;
        FakeImages::texture = nullptr;
    };
    s.createImageWithUsage = [](int image, int w, int h, DWORD usage) {
        FakeImages::log.push_back(Format("create %.0f %.0fx%.0f usage %.0f", image, w, h, int(usage)));
        FakeImages::exists = true;
        FakeImages::width = w;
        FakeImages::height = h;
        // A made-up address that is only compared and must never be dereferenced. It contains the
        // width, so a test can tell which creation it came from: width 64 gives 0x1040.
        FakeImages::texture = reinterpret_cast<IDirect3DTexture9*>(uintptr_t(0x1000 + w));
        return FakeImages::texture;
    };
    s.getImageTexture = [](int) { return FakeImages::texture; };
    return s;
}

TEST_F(VideoTest, PlayingIntoATooSmallImageMakesItAgainAtTheNeededSize) {
    vantor::core::PublishImageLinks(FakeImageLinks());
    // SetUp passed the record before the links were published, so it is passed again to let the
    // library see them.
    PassCoreData(GetCoreRecord());
    LoadRecordingSlot();
    FakeImages::log.clear();
    FakeImages::exists = true;
    // Smaller than the 64x32 rectangle in both directions, so the image has to be deleted before
    // it is created again under the same number.
    FakeImages::width = FakeImages::height = 16;
    FakeImages::texture = reinterpret_cast<IDirect3DTexture9*>(uintptr_t(0x99));
    PlayAnimationToImage(3, 7, 0, 0, 64, 32);
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(FakeImages::log, (std::vector<std::string>{"delete 7", "create 7 64x32 usage 0"}));
    EXPECT_EQ(vantor::testing::AnimationTargetTexture(3), reinterpret_cast<IDirect3DTexture9*>(uintptr_t(0x1000 + 64)));
    EXPECT_EQ(IsAnimationPlaying(3), 1);

    // Large enough: kept as it is.
    FakeImages::log.clear();
    // The image is now 64x32, and a 32x32 rectangle fits into it, so neither delete nor create may
    // be logged.
    PlayAnimationToImage(3, 7, 0, 0, 32, 32);
    EXPECT_TRUE(FakeImages::log.empty());

    // Image numbers the library refuses give 501, the same code as playing into an image with no
    // image library present.
    PlayAnimationToImage(3, 0, 0, 0, 8, 8);
    EXPECT_EQ(Error(), 501);
    PlayAnimationToImage(3, 22000001, 0, 0, 8, 8);
    EXPECT_EQ(Error(), 501);
}

// The slot must remember the image's number and ask for the texture at each use. A stored pointer
// would go stale as soon as the image library replaced or deleted the image.
TEST_F(VideoTest, TheTargetImageTextureIsResolvedByNumberSoNoneDangles) {
    vantor::core::PublishImageLinks(FakeImageLinks());
    PassCoreData(GetCoreRecord());
    LoadRecordingSlot();
    FakeImages::exists = false;
    PlayAnimationToImage(3, 7, 0, 0, 64, 32);
    ASSERT_NE(vantor::testing::AnimationTargetTexture(3), nullptr);
    // The image is replaced, then deleted, behind the video library's back.
    FakeImages::texture = reinterpret_cast<IDirect3DTexture9*>(uintptr_t(0x2000));
    EXPECT_EQ(vantor::testing::AnimationTargetTexture(3), reinterpret_cast<IDirect3DTexture9*>(uintptr_t(0x2000)));
    FakeImages::texture = nullptr;
    EXPECT_EQ(vantor::testing::AnimationTargetTexture(3), nullptr);
    Update();  // copying into no image is skipped
}

TEST_F(VideoTest, PlayingIntoAnImageNeedsTheImageLibrary) {
    LoadRecordingSlot();
    PlayAnimationToImage(3, 7, 0, 0, 64, 32);
    EXPECT_EQ(Error(), 501);
    // The refusal comes before the graph is touched, so not even the rewind is logged.
    EXPECT_TRUE(calls.empty());
}

// All interface parts are left at their defaults, so the slot counts as loaded but has nothing to
// control. Playing then gives 2007, stopping and pausing give 2008, and resuming reports nothing.
TEST_F(VideoTest, SlotWithoutAGraphCannotRunStopOrPause) {
    vantor::testing::AnimationSlotParts parts;
    vantor::testing::InstallAnimationSlot(4, parts);
    PlayAnimation(4);
    EXPECT_EQ(Error(), 2007);
    StopAnimation(4);
    EXPECT_EQ(Error(), 2008);
    PauseAnimation(4);
    EXPECT_EQ(Error(), 2008);
    ResumeAnimation(4);
    EXPECT_EQ(Error(), 0);
    LoopAnimation(4);  // the result is not checked
    EXPECT_EQ(Error(), 0);
    EXPECT_EQ(IsAnimationLooping(4), 1);
}

// The result is 0 for formats without a whole number of bytes per pixel, such as the
// block-compressed DXT1, and for an unknown format. Callers have to treat 0 as unsupported and not
// as a size.
TEST(VideoConversions, BytesPerPixelByFormat) {
    const std::pair<D3DFORMAT, int> formats[] = {
        {D3DFMT_R8G8B8, 3},   {D3DFMT_A8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 4}, {D3DFMT_A2B10G10R10, 4}, {D3DFMT_G16R16, 4},
        {D3DFMT_R5G6B5, 2},   {D3DFMT_X1R5G5B5, 2}, {D3DFMT_A1R5G5B5, 2}, {D3DFMT_A4R4G4B4, 2},    {D3DFMT_A8R3G3B2, 2},
        {D3DFMT_X4R4G4B4, 2}, {D3DFMT_A8L8, 2},     {D3DFMT_R3G3B2, 1},   {D3DFMT_A8, 1},          {D3DFMT_A8P8, 1},
        {D3DFMT_P8, 1},       {D3DFMT_L8, 1},       {D3DFMT_A4L4, 1},     {D3DFMT_DXT1, 0},        {D3DFMT_UNKNOWN, 0}};
    for (const auto& [format, bytes] : formats) EXPECT_EQ(TextureBytesPerPixel(format), bytes) << format;
}

// Each channel is divided by 8.3 and cut to a whole number, so 255 gives 30 and not 31, 64 gives
// 7, 16 gives 1 and 8 gives 0. The top bit is set whatever the source alpha is, as the all-zero
// pixel shows.
TEST(VideoConversions, VideoPixelsBecome1555WithTheDivisorOf8Point3) {
    EXPECT_EQ(VideoPixelTo1555(0xFFFFFFFF), 0x8000 | 30 << 10 | 30 << 5 | 30);
    EXPECT_EQ(VideoPixelTo1555(0x00000000), 0x8000);
    EXPECT_EQ(VideoPixelTo1555(0x00084010), 0x8000 | 0 << 10 | 7 << 5 | 1);  // 8, 64, 16
}

TEST(VideoConversions, Rgb24FramesAreCopiedBottomUp) {
    // Rows are padded to a multiple of 4 bytes: one pixel takes 3 and becomes 4, two take 6 and
    // become 8, and four take 12 and need no padding.
    EXPECT_EQ(Rgb24RowPitch(1), 4);
    EXPECT_EQ(Rgb24RowPitch(2), 8);
    EXPECT_EQ(Rgb24RowPitch(4), 12);
    // Two rows of one pixel: the last row (blue 0x10, green 0x20, red 0x30) comes first.
    const BYTE frame[8] = {0xF8, 0x00, 0x08, 0, 0x10, 0x20, 0x30, 0};
    BYTE argb[8] = {};
    CopyRgb24Frame(frame, 4, 1, 2, argb, 4, D3DFMT_A8R8G8B8);
    EXPECT_EQ(std::vector<BYTE>(argb, argb + 8), (std::vector<BYTE>{0x10, 0x20, 0x30, 255, 0xF8, 0x00, 0x08, 255}));
    WORD packed[2] = {};
    CopyRgb24Frame(frame, 4, 1, 2, reinterpret_cast<BYTE*>(packed), 2, D3DFMT_A1R5G5B5);
    // Here a channel is shifted right by 3, unlike the division by 8.3 in VideoPixelTo1555: 0x30
    // gives 6 and 0xF8 gives the full 31. The two conversions are not interchangeable.
    EXPECT_EQ(packed[0], 0x8000 | (0x30 >> 3) << 10 | (0x20 >> 3) << 5 | (0x10 >> 3));
    EXPECT_EQ(packed[1], 0x8000 | (0x08 >> 3) << 10 | 0 | (0xF8 >> 3));
    BYTE untouched[4] = {7, 7, 7, 7};
    // R5G6B5 is not a format this copy writes, and the target must then stay as it was.
    CopyRgb24Frame(frame, 4, 1, 1, untouched, 4, D3DFMT_R5G6B5);
    EXPECT_EQ(untouched[0], 7);
}

TEST(VideoConversions, VideoIsSampledNearestAcrossTheImageRectangleAndClipped) {
    // A 2x1 video (left red, right green) stretched over columns 1..4 of a 5x2 image.
    DWORD video[2] = {0xFFFF0000, 0xFF00FF00};
    DWORD image[10] = {};
    // The values are the pixels, bytes per row, width, height and bytes per pixel: two pixels of 4
    // bytes make a row of 8.
    PixelBlock source{reinterpret_cast<BYTE*>(video), 8, 2, 1, 4};
    PixelBlock target{reinterpret_cast<BYTE*>(image), 20, 5, 2, 4};
    // The right and bottom edges are exclusive, so the rectangle is 4 wide. Column 2 reads source
    // (2 - 1) * 2 / 4 = 0, red, and column 3 reads (3 - 1) * 2 / 4 = 1, green. Column 0 and the
    // second row lie outside and stay 0.
    CopyVideoIntoImage(source, target, RECT{1, 0, 5, 1});
    EXPECT_EQ(std::vector<DWORD>(image, image + 5),
              (std::vector<DWORD>{0, 0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFF00FF00}));
    EXPECT_EQ(image[5], 0u);
    // Into a 16-bit image, and with a rectangle reaching outside it.
    WORD small[4] = {};
    PixelBlock target16{reinterpret_cast<BYTE*>(small), 4, 2, 2, 2};
    // The rectangle is 6 wide and starts at -2, so column 0 reads source (0 + 2) * 2 / 6 = 0, red.
    // Only the part inside the 2x2 image may be written.
    CopyVideoIntoImage(source, target16, RECT{-2, -1, 4, 3});
    EXPECT_EQ(small[0], VideoPixelTo1555(0xFFFF0000));
    EXPECT_EQ(small[1], VideoPixelTo1555(0xFF00FF00));  // x 1 lies in the right half of -2..4
    EXPECT_EQ(small[2], VideoPixelTo1555(0xFFFF0000));
}

TEST(VideoConversions, RendererAcceptsOnlyRgb24VideoInfo) {
    CMediaType type;
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    type.formattype = FORMAT_VideoInfo;
    EXPECT_EQ(CheckVideoMediaType(&type), S_OK);
    type.subtype = MEDIATYPE_Video;
    EXPECT_EQ(CheckVideoMediaType(&type), E_FAIL);
    // The subtype is still wrong at this point, so E_INVALIDARG instead of E_FAIL shows that the
    // format type is checked first.
    type.formattype = MEDIASUBTYPE_RGB24;
    EXPECT_EQ(CheckVideoMediaType(&type), E_INVALIDARG);
    EXPECT_EQ(CheckVideoMediaType(nullptr), E_INVALIDARG);
}

// Construction succeeds without a device, and the lack of one shows only when a format is
// connected. Samples are still accepted afterwards, but with no texture there is nothing to copy
// them into.
TEST(VideoConversions, RendererWithoutADeviceRefusesItsFormatAndHasNoFrameToCopy) {
    HRESULT created = E_FAIL;
    CTextureRenderer renderer(nullptr, &created);
    EXPECT_EQ(created, S_OK);
    EXPECT_TRUE(renderer.ClassId() == CLSID_VideoRendererBase);
    VIDEOINFOHEADER info{};
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = -2;
    CMediaType type;
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    type.formattype = FORMAT_VideoInfo;
    type.pbFormat = reinterpret_cast<BYTE*>(&info);
    type.cbFormat = sizeof info;
    EXPECT_EQ(renderer.ConnectMediaType(&type), E_FAIL);
    type.cbFormat = 4;  // a format block too short to hold the header
    // The length is checked before the device is needed, hence E_INVALIDARG here and not the
    // E_FAIL above. Reading the header from so short a block would run past its stated end.
    EXPECT_EQ(renderer.SetMediaType(&type), E_INVALIDARG);
    FrameSample sample(std::vector<BYTE>(24, 1));
    EXPECT_EQ(renderer.Receive(&sample), S_OK);
    EXPECT_EQ(renderer.CopyVideoFrame(), E_FAIL);
    EXPECT_EQ(renderer.Receive(nullptr), E_POINTER);
}

}  // namespace
