// The software mixer with N voices playing (16 to 8,192), each a looping mono buffer played
// off its own rate (so every voice is resampled) with its own volume and pan, or placed in 3D.
// Each iteration mixes 100 ms at 44.1 kHz. "realtime_factor" is audio time over CPU time;
// "voices_in_realtime" is that times N. BM_PlainSum adds the same voices' samples with
// fixed gains at their own rate into a stereo buffer, the floor for what mixing can cost.
// A run fails (reports an error) unless every voice is still playing and sound came out.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/mixer/mixer.h"
#include "platform/mixer/mixer_hooks.h"

namespace {

constexpr DWORD kFrames = 4096;  // per voice: 8 KB of 16-bit mono
constexpr uint32_t kStepMilliseconds = 100;
// This gives 4410 frames, more than the 4096 a buffer holds, so a step at the buffers' own rate
// has to wrap at least once.
constexpr size_t kStepFrames = 44100 * kStepMilliseconds / 1000;

// Builds and owns the playing voices that the mixer runs and the plain sum share. The constructor
// returns at the first failure it checks for; ready_ then stays false and the destructor still
// releases what was made so far. Once Ready() is true, index v means the same voice in buffers_,
// samples_ and gains_.
class Voices {
public:
    Voices(int count, bool spatial) {
        vantor::testing::UseTestMixer();
        if (DirectSoundCreate8(nullptr, &device_, nullptr) != DS_OK) return;
        device_->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
        WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
        for (int v = 0; v < count; ++v) {
            DSBUFFERDESC d{};
            d.dwSize = sizeof(d);
            // DirectSound does not allow pan control and 3D control on the same buffer, so a voice
            // asks for one or the other.
            d.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | (spatial ? DSBCAPS_CTRL3D : DSBCAPS_CTRLPAN);
            d.dwBufferBytes = kFrames * 2;
            d.lpwfxFormat = &format;
            IDirectSoundBuffer* b = nullptr;
            if (device_->CreateSoundBuffer(&d, &b, nullptr) != DS_OK || !b) return;
            buffers_.push_back(b);
            void* p = nullptr;
            DWORD n = 0;
            // The lock runs from offset 0 to the buffer's end, so it cannot wrap and needs no
            // second region; a shorter region counts as failure.
            if (b->Lock(0, d.dwBufferBytes, &p, &n, nullptr, nullptr, 0) != DS_OK || n != d.dwBufferBytes) return;
            auto* samples = static_cast<int16_t*>(p);
            // Radians per sample, from 0.02 to 0.068, so that neighbouring voices hold different
            // tones.
            const double pitch = 0.02 + 0.0005 * (v % 97);
            for (DWORD i = 0; i < kFrames; ++i) samples[i] = static_cast<int16_t>(8000 * std::sin(i * pitch));
            b->Unlock(p, n, nullptr, 0);
            samples_.push_back(samples);  // the buffer's own memory, read again by the plain sum
            // Hundredths of a decibel: -6 dB for voice 0 down to -10.9 dB for voice 49, then round
            // again.
            const LONG volume = -600 - 10 * (v % 50);
            // Stays within DirectSound's pan range of -10000 to 10000: voice 0 is fully left,
            // voice 17 gets 10421 - 10000 = 421.
            const LONG pan = (v * 613) % 20001 - 10000;
            b->SetVolume(volume);
            // The remainder is taken before the subtraction, so rates lie between 42100 and 44099:
            // voice 60 gets 44100 - 220 - 1 = 43879.
            b->SetFrequency(44100 - 37 * v % 2000 - 1);  // never the mix rate: every voice resamples
            gains_.push_back(GainsOf(volume, spatial ? 0 : pan));
            if (spatial) {
                IDirectSound3DBuffer* b3 = nullptr;
                if (b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)) != S_OK) return;
                b3->SetPosition(static_cast<float>(v % 7) - 3, 0, static_cast<float>(v % 5), DS3D_IMMEDIATE);
                buffers3D_.push_back(b3);
            }
            // Even at the slowest rate a buffer lasts only about 97 ms, so without looping each
            // voice would end inside the first step and Playing() would fall short.
            if (b->Play(0, 0, DSBPLAY_LOOPING) != DS_OK) return;
        }
        ready_ = true;
    }
    ~Voices() {
        for (auto* b : buffers3D_) b->Release();
        for (auto* b : buffers_) b->Release();
        if (device_) device_->Release();
    }

    bool Ready() const { return ready_; }
    int Playing() const {
        int playing = 0;
        for (auto* b : buffers_) {
            DWORD status = 0;
            if (b->GetStatus(&status) == DS_OK && (status & DSBSTATUS_PLAYING)) ++playing;
        }
        return playing;
    }
    const std::vector<const int16_t*>& Samples() const { return samples_; }
    const std::vector<std::pair<float, float>>& Gains() const { return gains_; }

private:
    // 2000 hundredths of a decibel are a factor of ten in amplitude: -600 gives 10^-0.3, about
    // 0.5.
    static float Gain(LONG hundredths) { return std::pow(10.0f, hundredths / 2000.0f); }
    // Returns left, then right. Pan only turns down the side it moves away from: volume -600 with
    // pan 1000 gives about 0.158 left and 0.501 right.
    static std::pair<float, float> GainsOf(LONG volume, LONG pan) {
        float g = Gain(volume);
        return {pan > 0 ? g * Gain(-pan) : g, pan < 0 ? g * Gain(pan) : g};
    }

    IDirectSound8* device_ = nullptr;
    std::vector<IDirectSoundBuffer*> buffers_;
    std::vector<IDirectSound3DBuffer*> buffers3D_;
    std::vector<const int16_t*> samples_;
    std::vector<std::pair<float, float>> gains_;
    bool ready_ = false;
};

void Report(benchmark::State& state, int voices) {
    const double audioSeconds = static_cast<double>(state.iterations()) * kStepMilliseconds / 1000.0;
    state.counters["realtime_factor"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["voices_in_realtime"] = benchmark::Counter(audioSeconds * voices, benchmark::Counter::kIsRate);
}

void MixVoices(benchmark::State& state, bool spatial) {
    const int count = static_cast<int>(state.range(0));
    Voices voices(count, spatial);
    if (!voices.Ready()) {
        state.SkipWithError("the voices could not be made");
        return;
    }
    double level = 0.0;
    for (auto _ : state) {
        std::vector<float> out = vantor::testing::AdvanceTestMixer(kStepMilliseconds);
        // Two samples stand for the whole step. Absolute values are added so that opposite signs
        // cannot cancel and look like silence.
        level += std::fabs(out[out.size() / 2]) + std::fabs(out[out.size() / 3]);
        benchmark::DoNotOptimize(out.data());
    }
    if (voices.Playing() != count) {
        state.SkipWithError("not every voice was playing");
        return;
    }
    if (level == 0.0) {
        state.SkipWithError("the mix was silent");
        return;
    }
    Report(state, count);
}

void BM_MixerVoices(benchmark::State& state) { MixVoices(state, false); }
void BM_Mixer3DVoices(benchmark::State& state) { MixVoices(state, true); }

void BM_PlainSum(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Voices voices(count, false);
    if (!voices.Ready()) {
        state.SkipWithError("the voices could not be made");
        return;
    }
    std::vector<float> out(kStepFrames * 2);
    size_t position = 0;
    for (auto _ : state) {
        std::memset(out.data(), 0, out.size() * sizeof(float));
        for (int v = 0; v < count; ++v) {
            const int16_t* samples = voices.Samples()[v];
            // Folding the 16-bit scale into the gain here leaves one multiplication per side in
            // the inner loop.
            const float left = voices.Gains()[v].first * (1.0f / 32768.0f);
            const float right = voices.Gains()[v].second * (1.0f / 32768.0f);
            size_t at = position;
            for (size_t i = 0; i < kStepFrames; ++i) {
                const float s = samples[at];
                out[2 * i] += s * left;
                out[2 * i + 1] += s * right;
                if (++at == kFrames) at = 0;
            }
        }
        // All voices share one read position. It moves on by 4410 % 4096 = 314 frames a step, so
        // the next step continues where this one stopped.
        position = (position + kStepFrames) % kFrames;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Report(state, count);
}

BENCHMARK(BM_MixerVoices)->RangeMultiplier(4)->Range(16, 8192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSum)->RangeMultiplier(4)->Range(16, 8192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mixer3DVoices)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
