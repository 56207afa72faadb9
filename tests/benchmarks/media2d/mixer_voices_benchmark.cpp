// How many 44.1 kHz voices the software mixer mixes in real time on one core: each
// iteration mixes 100 ms of audio; "voices_in_realtime" is voices x (audio time / CPU time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/dsound/dsound.h"
#include "platform/mixer/mixer.h"
#include "platform/mixer/mixer_hooks.h"

namespace {

void MixVoices(benchmark::State& state, bool spatial) {
    vantor::testing::UseTestMixer();
    IDirectSound8* device = nullptr;
    if (DirectSoundCreate8(nullptr, &device, nullptr) != DS_OK) {
        state.SkipWithError("no device");
        return;
    }
    device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    std::vector<int16_t> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(8000 * std::sin(i * 0.0627));
    const int voices = static_cast<int>(state.range(0));
    std::vector<IDirectSoundBuffer*> buffers;
    std::vector<IDirectSound3DBuffer*> buffers3D;
    for (int v = 0; v < voices; ++v) {
        DSBUFFERDESC d{};
        d.dwSize = sizeof(d);
        d.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | (spatial ? DSBCAPS_CTRL3D : DSBCAPS_CTRLPAN);
        d.dwBufferBytes = static_cast<DWORD>(tone.size() * 2);
        d.lpwfxFormat = &format;
        IDirectSoundBuffer* b = nullptr;
        device->CreateSoundBuffer(&d, &b, nullptr);
        void* p = nullptr;
        DWORD n = 0;
        b->Lock(0, d.dwBufferBytes, &p, &n, nullptr, nullptr, 0);
        std::memcpy(p, tone.data(), n);
        b->Unlock(p, n, nullptr, 0);
        b->SetVolume(-600);
        b->SetFrequency(44100 - 37 * v % 2000);  // off the source rate: the resampler works
        if (spatial) {
            IDirectSound3DBuffer* b3 = nullptr;
            b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3));
            b3->SetPosition(static_cast<float>(v % 7) - 3, 0, static_cast<float>(v % 5), DS3D_IMMEDIATE);
            buffers3D.push_back(b3);
        } else {
            b->SetPan((v * 613) % 20001 - 10000);
        }
        b->Play(0, 0, DSBPLAY_LOOPING);
        buffers.push_back(b);
    }
    for (auto _ : state) {
        auto out = vantor::testing::AdvanceTestMixer(100);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["realtime_factor"] = benchmark::Counter(state.iterations() * 0.1, benchmark::Counter::kIsRate);
    state.counters["voices_in_realtime"] =
        benchmark::Counter(state.iterations() * 0.1 * voices, benchmark::Counter::kIsRate);
    for (auto* b : buffers3D) b->Release();
    for (auto* b : buffers) b->Release();
    device->Release();
}

void BM_MixerVoices(benchmark::State& state) { MixVoices(state, false); }
void BM_Mixer3DVoices(benchmark::State& state) { MixVoices(state, true); }

BENCHMARK(BM_MixerVoices)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mixer3DVoices)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
