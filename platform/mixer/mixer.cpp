#include "platform/mixer/mixer.h"
#include "platform/mixer/mixer_hooks.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/base/headless.h"

namespace vantor::audio {
namespace {

constexpr size_t kChunkFrames = 512;

struct MixerState {
    std::recursive_mutex mutex;
    std::vector<std::pair<int, std::shared_ptr<MixerStream>>> streams;
    int nextId = 1;
    bool outputStarted = false;
    bool testMode = false;
    SDL_AudioDeviceID device = 0;
    bool ownsAudioSubsystem = false;
    // Without any SDL output the streams are still drained at the real rate, so buffers
    // advance and end as they would on a device.
    std::thread drainThread;
    std::atomic<bool> stopDrain{false};
    std::vector<float> scratch;
    uint64_t testMilliseconds = 0;
    uint64_t testFrames = 0;
};

// Never destroyed: the audio thread may still run while static objects go away at exit.
MixerState& State() {
    static MixerState* state = new MixerState;
    return *state;
}

// Mixes frames into out (interleaved stereo) with the lock held, then clips.
void MixLocked(MixerState& state, float* out, size_t frames) {
    std::memset(out, 0, frames * kMixChannels * sizeof(float));
    for (auto& entry : state.streams) {
        if (entry.second) entry.second->Pull(out, frames);
    }
    for (size_t i = 0; i < frames * kMixChannels; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void AudioCallback(void*, Uint8* stream, int length) {
    MixerState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    MixLocked(state, reinterpret_cast<float*>(stream), static_cast<size_t>(length) / (sizeof(float) * kMixChannels));
}

void DrainLoop() {
    MixerState& state = State();
    std::vector<float> buffer(kChunkFrames * kMixChannels);
    auto last = std::chrono::steady_clock::now();
    double owed = 0.0;
    while (!state.stopDrain.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto now = std::chrono::steady_clock::now();
        owed += std::chrono::duration<double>(now - last).count() * kMixRate;
        last = now;
        std::lock_guard<std::recursive_mutex> lock(state.mutex);
        while (owed >= 1.0) {
            size_t frames = std::min(kChunkFrames, static_cast<size_t>(owed));
            MixLocked(state, buffer.data(), frames);
            owed -= static_cast<double>(frames);
        }
    }
}

bool WantsDummyDriver() { return vantor::platform::AudioHeadless(); }

// The probe of the sound device is quiet: ALSA reports every card it cannot find on the
// error stream through its error handler, and SDL may log why a driver failed, so a machine
// without a sound device would print lines at every start. Both are silenced while the
// device is opened (a failed probe falls back to silent output) and restored after.
class QuietProbe {
public:
    QuietProbe() {
        SDL_LogGetOutputFunction(&logOutput_, &logData_);
        SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
        // The library SDL loads for its ALSA driver; kept loaded, so the handler set here is
        // the one SDL's calls use. Absent: nothing to silence.
        static void* const alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
        if (alsa) setHandler_ = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
        if (setHandler_) setHandler_(reinterpret_cast<Handler>(&Silent));
    }
    ~QuietProbe() {
        if (setHandler_) setHandler_(nullptr);  // ALSA's own handler again
        SDL_LogSetOutputFunction(logOutput_, logData_);
    }
    QuietProbe(const QuietProbe&) = delete;
    QuietProbe& operator=(const QuietProbe&) = delete;

private:
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    static void Silent(const char*, int, const char*, int, const char*, ...) {}
    SDL_LogOutputFunction logOutput_ = nullptr;
    void* logData_ = nullptr;
    SetHandler setHandler_ = nullptr;
};

void StopOutput() {
    MixerState& state = State();
    if (state.device) {
        // Closing waits for the callback, which takes the mixer lock: never hold it here.
        SDL_CloseAudioDevice(state.device);
        state.device = 0;
    }
    if (state.ownsAudioSubsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        state.ownsAudioSubsystem = false;
    }
    if (state.drainThread.joinable()) {
        state.stopDrain = true;
        state.drainThread.join();
        state.stopDrain = false;
    }
}

void StartOutput() {
    MixerState& state = State();
    if (state.outputStarted || state.testMode) return;
    state.outputStarted = true;
    if (WantsDummyDriver()) SDL_SetHint("SDL_AUDIODRIVER", "dummy");
    const QuietProbe quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        state.ownsAudioSubsystem = true;
        SDL_AudioSpec want{};
        want.freq = kMixRate;
        want.format = AUDIO_F32SYS;
        want.channels = kMixChannels;
        want.samples = 1024;
        want.callback = AudioCallback;
        SDL_AudioSpec have{};
        state.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (state.device) {
            SDL_PauseAudioDevice(state.device, 0);
        }
    }
    if (!state.device) {
        state.drainThread = std::thread(DrainLoop);
    }
    std::atexit([] { StopOutput(); });
}

}  // namespace

int AddMixerStream(std::shared_ptr<MixerStream> stream) {
    if (!stream) return 0;
    MixerState& state = State();
    int id;
    {
        std::lock_guard<std::recursive_mutex> lock(state.mutex);
        id = state.nextId++;
        state.streams.emplace_back(id, std::move(stream));
    }
    StartOutput();
    return id;
}

void RemoveMixerStream(int id) {
    MixerState& state = State();
    std::shared_ptr<MixerStream> removed;
    {
        std::lock_guard<std::recursive_mutex> lock(state.mutex);
        auto it = std::find_if(state.streams.begin(), state.streams.end(),
                               [id](const auto& entry) { return entry.first == id; });
        if (it == state.streams.end()) return;
        removed = std::move(it->second);
        state.streams.erase(it);
    }
    // The stream is destroyed here, outside the lock, so its destructor may lock freely.
}

void LockMixer() { State().mutex.lock(); }
void UnlockMixer() { State().mutex.unlock(); }

}  // namespace vantor::audio

namespace vantor::testing {

void UseTestMixer() {
    auto& state = vantor::audio::State();
    if (state.testMode) return;
    vantor::audio::StopOutput();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    state.testMode = true;
    state.testMilliseconds = 0;
    state.testFrames = 0;
}

bool TestMixerActive() { return vantor::audio::State().testMode; }

std::vector<float> AdvanceTestMixer(uint32_t milliseconds) {
    using namespace vantor::audio;
    MixerState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    if (!state.testMode) return {};
    // Frames follow the total time, so many short steps add up to the exact rate.
    state.testMilliseconds += milliseconds;
    uint64_t target = state.testMilliseconds * kMixRate / 1000;
    size_t frames = static_cast<size_t>(target - state.testFrames);
    state.testFrames = target;
    std::vector<float> out(frames * kMixChannels);
    for (size_t done = 0; done < frames;) {
        size_t n = std::min(kChunkFrames, frames - done);
        MixLocked(state, out.data() + done * kMixChannels, n);
        done += n;
    }
    return out;
}

}  // namespace vantor::testing
