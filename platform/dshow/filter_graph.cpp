/*
 * Plays one audio file as a mixer stream behind the DirectShow interfaces. Rendering a file
 * creates a stream whose own thread decodes into a ring buffer, while the mixer pulls from that
 * ring, resampling and applying gain as it adds to its output. The graph's control, seeking, audio
 * and event calls are thin wrappers that change or read the stream's state under the stream's
 * lock. Reaching the end queues a completion event for the graph's event call. Until a file has
 * been rendered there is no stream, and the calls that need one fail.
 */
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/filter_graph_hooks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/dshow/audio_source.h"
#include "platform/mixer/mixer.h"
#include "platform/mixer/mixer_hooks.h"
#include "platform/win32/codepage.h"
#include "platform/win32/paths.h"

namespace vantor::dshow {
namespace {

std::atomic<int> liveGraphs{0};
std::mutex failMutex;
// Empty when no interface is made to fail; read and written under failMutex.
std::optional<GUID> failingInterface;

constexpr LONG kMinVolume = -10000;
constexpr double kMaxRate = 16.0;
// About a second of decoded audio is kept ahead of the mixer.
constexpr size_t kRingFrames = 48000;
// Frames asked of the source at a time. The decoder sleeps until the ring has room for a whole
// chunk, so a read never overruns it.
constexpr long kDecodeChunk = 2048;

// Turns hundredths of a decibel into an amplitude factor, 10^(dB / 20). For example -2000 is -20
// dB and gives 0.1, and -600 gives about 0.5. The minimum gives exactly zero instead of the tiny
// factor the formula would leave.
float DecibelGain(LONG hundredths) {
    if (hundredths <= kMinVolume) return 0.0f;
    return float(std::pow(10.0, hundredths / 2000.0));
}

// The decoded stream and everything the mixer's Pull, the decoder thread and the graph's
// interfaces share, guarded by one lock that is never held while waiting on the mixer.
class MediaStream : public audio::MixerStream {
public:
    // The source's length is read before the thread starts, because from then on only the decoder
    // thread touches source_. The thread starts last, when all it uses has been set up.
    explicit MediaStream(std::unique_ptr<AudioSource> source)
        : source_(std::move(source)), sourceRate_(source_->Rate()), ring_(kRingFrames * 2) {
        totalFrames_ = source_->Frames();
        thread_ = std::thread([this] { DecodeLoop(); });
    }
    ~MediaStream() override { Shutdown(); }

    // Stops and joins the decoder thread. It runs from the graph's destructor and again from this
    // class's own, so the joinable test lets the second call pass. quit_ is set under the lock so
    // that the decoder cannot miss it between testing it and going to sleep.
    void Shutdown() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        work_.notify_all();
        data_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // Adds up to frames stereo frames to what out already holds and returns how many it produced.
    // pos_ moves through the source in fractional steps and each output frame is interpolated
    // between two neighbouring source frames. A source at half the mix rate steps by 0.5 at normal
    // speed, so positions 10, 10.5 and 11 give frame 10, the midpoint, and frame 11.
    size_t Pull(float* out, size_t frames) override {
        std::unique_lock lock(mutex_);
        if (state_ != State_Running) return 0;
        const double step = double(sourceRate_) / audio::kMixRate * rate_;
        size_t produced = 0;
        bool consumed = false;
        while (produced < frames) {
            const int64_t index = int64_t(pos_);
            const int64_t end = EndFrameLocked();
            const int64_t available = ringStart_ + int64_t(ringCount_);
            // The end may be the stop position, the declared length or the last decoded frame. A
            // stop position at or before pos_ ends playback at once.
            if (index >= end || (sourceEof_ && index >= available)) {
                SignalEndLocked();
                break;
            }
            // Interpolation needs the frame after index too, so one frame in the ring is not
            // enough until the source has ended.
            if (index + 1 >= available && !sourceEof_) {
                // The decoder is behind. Tests mix on demand and may wait for it; a device
                // never waits and hears silence instead.
                if (!testing::TestMixerActive()) break;
                // Remembered so that a seek during the wait ends it. The loop then starts over and
                // takes index and end from the new position.
                const uint64_t generation = generation_;
                const bool ready = data_.wait_for(lock, std::chrono::seconds(5), [&] {
                    return quit_ || generation != generation_ || sourceEof_ ||
                           ringStart_ + int64_t(ringCount_) > index + 1;
                });
                // The wait gives up the lock, so playback may have been paused or stopped in the
                // meantime.
                if (!ready || quit_ || state_ != State_Running) break;
                continue;
            }
            // Frames before index are not needed again, as pos_ only moves forward between seeks.
            // Dropping them makes room for the decoder.
            DropBeforeLocked(index);
            consumed = true;
            const float* a = FrameLocked(index);
            // The last frame before the end has no neighbour to blend with and is held, so nothing
            // at or past the stop position is heard.
            const float* b = index + 1 < available && index + 1 < end ? FrameLocked(index + 1) : a;
            const float frac = float(pos_ - double(index));
            out[2 * produced] += (a[0] + (b[0] - a[0]) * frac) * gainLeft_;
            out[2 * produced + 1] += (a[1] + (b[1] - a[1]) * frac) * gainRight_;
            pos_ += step;
            ++produced;
        }
        lock.unlock();
        // Sent after unlocking, so the decoder does not wake only to block on the lock.
        if (consumed) work_.notify_one();
        return produced;
    }

    HRESULT SetState(OAFilterState state) {
        std::lock_guard lock(mutex_);
        // Entering the running state from elsewhere delivers the end again when it is
        // reached, as the renderer sees end-of-stream anew.
        if (state == State_Running && state_ != State_Running) endSignalled_ = false;
        // Stopping leaves pos_ and the ring alone, so a later run goes on from the same place;
        // going back to the start takes a seek.
        state_ = state;
        return S_OK;
    }
    OAFilterState State() {
        std::lock_guard lock(mutex_);
        return state_;
    }

    // Positions in 100 ns units.
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
        const DWORD currentKind = currentFlags & AM_SEEKING_PositioningBitsMask;
        const DWORD stopKind = stopFlags & AM_SEEKING_PositioningBitsMask;
        // Both pointers are checked before anything changes, so a refused call leaves the position
        // and the stop as they were.
        if ((currentKind != AM_SEEKING_NoPositioning && !current) || (stopKind != AM_SEEKING_NoPositioning && !stop))
            return E_POINTER;
        {
            std::lock_guard lock(mutex_);
            // The stop is set first, because a relative move of the current position starts from
            // CurrentFrameLocked, which is limited by the new end.
            if (stopKind != AM_SEEKING_NoPositioning) {
                int64_t base = stopKind == AM_SEEKING_AbsolutePositioning ? 0 : EndFrameLocked();
                int64_t frame = base + ToFrames(*stop);
                stopFrame_ = std::max<int64_t>(frame, 0);
            }
            if (currentKind != AM_SEEKING_NoPositioning) {
                int64_t base = currentKind == AM_SEEKING_AbsolutePositioning ? 0 : CurrentFrameLocked();
                SeekLocked(std::max<int64_t>(base + ToFrames(*current), 0));
            }
        }
        // The decoder must wake to carry out the seek, and a Pull waiting for data must wake to
        // notice it.
        work_.notify_all();
        data_.notify_all();
        return S_OK;
    }
    LONGLONG CurrentPosition() {
        std::lock_guard lock(mutex_);
        return ToTime(CurrentFrameLocked());
    }
    LONGLONG StopPosition() {
        std::lock_guard lock(mutex_);
        return ToTime(EndFrameLocked());
    }
    bool Duration(LONGLONG* duration) {
        std::lock_guard lock(mutex_);
        // The source does not know its length, which the graph reports as E_NOTIMPL.
        if (totalFrames_ < 0) return false;
        *duration = ToTime(totalFrames_);
        return true;
    }

    HRESULT SetRate(double rate) {
        // Written as a negated comparison so that NaN is refused as well.
        if (!(rate > 0.0) || rate > kMaxRate) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        rate_ = rate;
        return S_OK;
    }
    double Rate() {
        std::lock_guard lock(mutex_);
        return rate_;
    }

    HRESULT SetVolume(LONG volume) {
        if (volume < kMinVolume || volume > 0) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        volume_ = volume;
        UpdateGainsLocked();
        return S_OK;
    }
    HRESULT SetBalance(LONG balance) {
        if (balance < -10000 || balance > 10000) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        balance_ = balance;
        UpdateGainsLocked();
        return S_OK;
    }
    LONG Volume() {
        std::lock_guard lock(mutex_);
        return volume_;
    }
    LONG Balance() {
        std::lock_guard lock(mutex_);
        return balance_;
    }

    // Takes the oldest event, waiting if there is none. A timeout of 0 only polls, and -1 becomes
    // INFINITE once cast to DWORD. The queue is tested again after the wait, since a timeout or
    // quit_ can end it with nothing queued.
    bool TakeEvent(LONG* code, LONG msTimeout) {
        std::unique_lock lock(mutex_);
        auto ready = [&] { return !events_.empty() || quit_; };
        if (msTimeout != 0 && !ready()) {
            if (DWORD(msTimeout) == INFINITE) eventsChanged_.wait(lock, ready);
            else eventsChanged_.wait_for(lock, std::chrono::milliseconds(msTimeout), ready);
        }
        if (events_.empty()) return false;
        *code = events_.front();
        events_.pop_front();
        return true;
    }

private:
    // Truncates to a whole frame: at 44100 Hz, 15000000 units (1.5 s) is frame 66150.
    int64_t ToFrames(LONGLONG time) const { return int64_t(double(time) * sourceRate_ / 1e7); }
    // Rounds to the nearest unit so that a frame survives the trip back through ToFrames. At 44100
    // Hz frame 1 lies at 226.76 units; 227 converts back to frame 1, while 226 would give frame 0.
    LONGLONG ToTime(int64_t frames) const { return LONGLONG(double(frames) * 1e7 / sourceRate_ + 0.5); }

    // First frame that is not played: the smallest of the declared length, the stop position and,
    // once the source has ended, the end of the decoded data. With a length of 100000, decoding
    // that ended at 99000 and a stop at 48000, it is 48000.
    int64_t EndFrameLocked() const {
        int64_t end = totalFrames_ >= 0 ? totalFrames_ : std::numeric_limits<int64_t>::max();
        if (sourceEof_) end = std::min(end, ringStart_ + int64_t(ringCount_));
        return std::min(end, stopFrame_);
    }
    // The last step can carry pos_ past the end, so the reported position is limited to it.
    int64_t CurrentFrameLocked() const { return std::min(int64_t(pos_), EndFrameLocked()); }

    // Empties the ring and moves the position at once, leaving the source's own seek to the
    // decoder thread through seekTarget_. Raising generation_ makes the decoder discard a chunk it
    // is still reading from the old place. The caller holds the lock and must wake both waiters
    // afterwards.
    void SeekLocked(int64_t frame) {
        ++generation_;
        ringHead_ = 0;
        ringCount_ = 0;
        ringStart_ = frame;
        pos_ = double(frame);
        seekTarget_ = frame;
        sourceEof_ = false;
        endSignalled_ = false;
    }

    // Queues one EC_COMPLETE for each time the end is reached, however often Pull is called there.
    // A seek or a new entry into the running state arms it again.
    void SignalEndLocked() {
        if (endSignalled_) return;
        endSignalled_ = true;
        events_.push_back(EC_COMPLETE);
        eventsChanged_.notify_all();
    }

    // Balance only weakens the opposite side. A balance of 600 leaves the right channel at the
    // volume's gain and multiplies the left by about 0.5.
    void UpdateGainsLocked() {
        const float gain = DecibelGain(volume_);
        gainLeft_ = gain * (balance_ > 0 ? DecibelGain(-balance_) : 1.0f);
        gainRight_ = gain * (balance_ < 0 ? DecibelGain(balance_) : 1.0f);
    }

    // The frame must be in the ring. With ringHead_ 47990 and ringStart_ 1000, frame 1015 falls in
    // slot 48005 % 48000 = 5, at ring_[10], as each slot holds two floats.
    const float* FrameLocked(int64_t frame) const {
        size_t slot = (ringHead_ + size_t(frame - ringStart_)) % kRingFrames;
        return &ring_[slot * 2];
    }
    void DropBeforeLocked(int64_t frame) {
        // Limited to what the ring holds, so the count cannot go below zero.
        int64_t drop = std::min<int64_t>(frame - ringStart_, int64_t(ringCount_));
        if (drop <= 0) return;
        ringHead_ = (ringHead_ + size_t(drop)) % kRingFrames;
        ringCount_ -= size_t(drop);
        ringStart_ += drop;
    }

    // Runs on the decoder thread until quit_ is set. It holds the lock except around the source's
    // Seek and Read, so slow decoding blocks neither the mixer nor the graph's calls. Pending
    // seeks come before the sleep test, since a full ring or an ended source must not delay them.
    void DecodeLoop() {
        std::vector<float> chunk(size_t(kDecodeChunk) * 2);
        std::unique_lock lock(mutex_);
        while (!quit_) {
            if (seekTarget_ >= 0) {
                const int64_t target = seekTarget_;
                // Cleared before unlocking, so that a further seek arriving during source_->Seek
                // sets it again and is handled on the next turn.
                seekTarget_ = -1;
                lock.unlock();
                source_->Seek(target);
                lock.lock();
                continue;
            }
            // Sleeps while more than 45952 of the 48000 frames are filled, or after the end of the
            // source until a seek. Waking for no reason is harmless, as the loop tests everything
            // again.
            if (sourceEof_ || ringCount_ + size_t(kDecodeChunk) > kRingFrames) {
                work_.wait(lock);
                continue;
            }
            const uint64_t generation = generation_;
            lock.unlock();
            long got = source_->Read(chunk.data(), kDecodeChunk);
            lock.lock();
            if (generation != generation_) continue;  // a seek came in meanwhile
            // A decoding error ends the stream as a normal end does: what is in the ring still
            // plays, then EC_COMPLETE is queued.
            if (got <= 0) {
                sourceEof_ = true;
            } else {
                for (long i = 0; i < got; ++i) {
                    size_t slot = (ringHead_ + ringCount_) % kRingFrames;
                    ring_[slot * 2] = chunk[size_t(i) * 2];
                    ring_[slot * 2 + 1] = chunk[size_t(i) * 2 + 1];
                    ++ringCount_;
                }
            }
            data_.notify_all();
        }
    }

    std::unique_ptr<AudioSource> source_;
    // Initialized from source_, which must therefore stay declared before it.
    const int sourceRate_;
    std::mutex mutex_;
    std::condition_variable work_;           // wakes the decoder
    std::condition_variable data_;           // decoded frames arrived
    std::condition_variable eventsChanged_;  // an event was queued
    std::vector<float> ring_;
    size_t ringHead_ = 0;
    size_t ringCount_ = 0;
    int64_t ringStart_ = 0;  // source frame of the first frame in the ring
    int64_t totalFrames_ = -1;
    // The largest value means no stop position has been set.
    int64_t stopFrame_ = std::numeric_limits<int64_t>::max();
    // Frame the decoder has still to seek to, or -1 when none is pending.
    int64_t seekTarget_ = -1;
    // Counts seeks, so that code that gave up the lock can tell whether the position was moved
    // meanwhile.
    uint64_t generation_ = 0;
    bool sourceEof_ = false;
    bool endSignalled_ = false;
    bool quit_ = false;
    // Source frame of the next output frame, with its fraction.
    double pos_ = 0.0;
    double rate_ = 1.0;
    OAFilterState state_ = State_Stopped;
    LONG volume_ = 0;
    LONG balance_ = 0;
    float gainLeft_ = 1.0f;
    float gainRight_ = 1.0f;
    std::deque<LONG> events_;
    std::thread thread_;
};

class FilterGraph final : public platform::ComObject<IGraphBuilder, IMediaControl, IMediaEventEx, IMediaSeeking,
                                                     IBasicAudio, IMediaPosition> {
public:
    FilterGraph() { ++liveGraphs; }
    ~FilterGraph() override {
        // An id of 0 means nothing was registered with the mixer.
        if (mixerId_) audio::RemoveMixerStream(mixerId_);
        // The mixer was given a shared pointer too, so the decoder is stopped here without relying
        // on this graph holding the last one.
        if (stream_) stream_->Shutdown();
        --liveGraphs;
    }

    // Every interface but IUnknown; a test may make one of them fail.
    void* FindInterface(REFIID iid) override {
        {
            std::lock_guard lock(failMutex);
            if (failingInterface && IsEqualGUID(*failingInterface, iid)) return nullptr;
        }
        // Each interface is a separate base with its own address, so the cast must come before the
        // conversion to void*.
        if (IsEqualGUID(iid, IID_IGraphBuilder)) return static_cast<IGraphBuilder*>(this);
        if (IsEqualGUID(iid, IID_IMediaControl)) return static_cast<IMediaControl*>(this);
        if (IsEqualGUID(iid, IID_IMediaEventEx)) return static_cast<IMediaEventEx*>(this);
        if (IsEqualGUID(iid, IID_IMediaSeeking)) return static_cast<IMediaSeeking*>(this);
        if (IsEqualGUID(iid, IID_IBasicAudio)) return static_cast<IBasicAudio*>(this);
        if (IsEqualGUID(iid, IID_IMediaPosition)) return static_cast<IMediaPosition*>(this);
        return nullptr;
    }

    // A wide name the code page can write is resolved as the narrow name would be, by the
    // one rule of every loader (its own bytes are tried too); any other by its UTF-8.
    static std::string ResolveWideName(LPCWSTR file, const std::string& utf8) {
        std::string narrow;
        for (size_t i = 0; file[i]; ++i) {
            const char byte = platform::Windows1252OfCodePoint(file[i]);
            // A '?' that was not in the name marks a character the code page lacks, and the whole
            // name then goes by its UTF-8 form.
            if (byte == '?' && file[i] != u'?') return platform::ResolveUtf8Path(utf8);
            narrow += byte;
        }
        return platform::ResolvePath(narrow.c_str());
    }

    // IGraphBuilder
    HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override {
        if (!file) return E_POINTER;
        if (playList) return E_INVALIDARG;
        if (stream_) return VFW_E_WRONG_STATE;  // one file per graph
        const std::string name = WideToUtf8(file);
        if (name.empty()) return VFW_E_NOT_FOUND;
        HRESULT error = VFW_E_CANNOT_RENDER;
        auto source = OpenAudioSource(ResolveWideName(file, name), &error);
        if (!source) return error;
        // Assigned only once the source is open, so after a failure the graph can try another
        // file. The stream begins stopped, but its decoder already fills the ring.
        stream_ = std::make_shared<MediaStream>(std::move(source));
        mixerId_ = audio::AddMixerStream(stream_);
        return S_OK;
    }

    // IMediaControl
    HRESULT Run() override { return stream_ ? stream_->SetState(State_Running) : S_OK; }
    HRESULT Pause() override { return stream_ ? stream_->SetState(State_Paused) : S_OK; }
    HRESULT Stop() override { return stream_ ? stream_->SetState(State_Stopped) : S_OK; }
    // The timeout is ignored because state changes take effect immediately.
    HRESULT GetState(LONG, OAFilterState* state) override {
        if (!state) return E_POINTER;
        *state = stream_ ? stream_->State() : State_Stopped;
        return S_OK;
    }

    // IMediaEventEx
    HRESULT GetEvent(LONG* eventCode, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) override {
        if (!eventCode || !param1 || !param2) return E_POINTER;
        *param1 = 0;
        *param2 = 0;
        // Without a stream this answers at once, whatever the timeout.
        if (!stream_ || !stream_->TakeEvent(eventCode, msTimeout)) return E_ABORT;
        return S_OK;
    }
    // Events carry no parameters beyond the zeros set in GetEvent, so there is nothing to free.
    HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

    // IMediaSeeking
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override {
        if (!stream_) return E_NOTIMPL;
        return stream_->SetPositions(current, currentFlags, stop, stopFlags);
    }
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override {
        if (!stream_) return E_NOTIMPL;
        // Null pointers are skipped, which lets the two single-position calls share this method.
        if (current) *current = stream_->CurrentPosition();
        if (stop) *stop = stream_->StopPosition();
        return S_OK;
    }
    HRESULT GetCurrentPosition(LONGLONG* current) override { return GetPositions(current, nullptr); }
    HRESULT GetStopPosition(LONGLONG* stop) override { return GetPositions(nullptr, stop); }
    HRESULT GetDuration(LONGLONG* duration) override {
        if (!duration) return E_POINTER;
        if (!stream_ || !stream_->Duration(duration)) return E_NOTIMPL;
        return S_OK;
    }
    HRESULT SetRate(double rate) override { return stream_ ? stream_->SetRate(rate) : E_NOTIMPL; }
    HRESULT GetRate(double* rate) override {
        if (!rate) return E_POINTER;
        *rate = stream_ ? stream_->Rate() : 1.0;
        return S_OK;
    }

    // IBasicAudio
    HRESULT put_Volume(LONG volume) override { return stream_ ? stream_->SetVolume(volume) : E_NOTIMPL; }
    HRESULT get_Volume(LONG* volume) override {
        if (!volume) return E_POINTER;
        if (!stream_) return E_NOTIMPL;
        *volume = stream_->Volume();
        return S_OK;
    }
    HRESULT put_Balance(LONG balance) override { return stream_ ? stream_->SetBalance(balance) : E_NOTIMPL; }
    HRESULT get_Balance(LONG* balance) override {
        if (!balance) return E_POINTER;
        if (!stream_) return E_NOTIMPL;
        *balance = stream_->Balance();
        return S_OK;
    }

    // IMediaPosition (seconds) over the 100 ns positions of IMediaSeeking.
    HRESULT InSeconds(HRESULT (FilterGraph::*get)(LONGLONG*), REFTIME* seconds) {
        if (!seconds) return E_POINTER;
        LONGLONG units = 0;
        HRESULT hr = (this->*get)(&units);
        if (SUCCEEDED(hr)) *seconds = double(units) / 1e7;
        return hr;
    }
    HRESULT get_Duration(REFTIME* length) override { return InSeconds(&FilterGraph::GetDuration, length); }
    HRESULT put_CurrentPosition(REFTIME time) override {
        // NaN and infinities have no integer value to convert to. A negative time passes and is
        // raised to 0 by the stream.
        if (!std::isfinite(time)) return E_INVALIDARG;
        LONGLONG position = LONGLONG(time * 1e7);
        return SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    }
    HRESULT get_CurrentPosition(REFTIME* time) override { return InSeconds(&FilterGraph::GetCurrentPosition, time); }
    HRESULT get_StopTime(REFTIME* time) override { return InSeconds(&FilterGraph::GetStopPosition, time); }
    HRESULT put_StopTime(REFTIME time) override {
        if (!std::isfinite(time)) return E_INVALIDARG;
        LONGLONG position = LONGLONG(time * 1e7);
        return SetPositions(nullptr, AM_SEEKING_NoPositioning, &position, AM_SEEKING_AbsolutePositioning);
    }
    HRESULT put_Rate(double rate) override { return SetRate(rate); }
    HRESULT get_Rate(double* rate) override { return GetRate(rate); }

private:
    std::shared_ptr<MediaStream> stream_;
    int mixerId_ = 0;
};

}  // namespace

IGraphBuilder* CreateFilterGraph() { return new FilterGraph(); }

}  // namespace vantor::dshow

namespace vantor::testing {

namespace {
std::atomic<bool> failCreation{false};
}

int LiveFilterGraphCount() { return dshow::liveGraphs.load(); }

void FailFilterGraphInterface(const GUID* iid) {
    std::lock_guard lock(dshow::failMutex);
    // The id is copied, so the caller's GUID need not outlive the call.
    if (iid) dshow::failingInterface = *iid;
    else dshow::failingInterface.reset();
}

void FailFilterGraphCreation(bool fail) { failCreation = fail; }

}  // namespace vantor::testing

// Defined down here because it reads failCreation, which is declared in the testing namespace just
// above.
bool vantor::dshow::FilterGraphCreationFails() { return testing::failCreation.load(); }
