/*
 * Turns the sound, music and voice tables into audio files. Effects and music are mixed as
 * doubles, scaled by Normalise to 16-bit samples and written by WriteWave; music then passes
 * through a temporary wave file to lame, while espeak-ng writes the voice files directly. The
 * writers stop at the first failure.
 */
#include "tools/game_media/src/sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "media2d/sound/wave_file.h"
#include "tools/game_media/src/files.h"

namespace vantor::tools::game_media {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A small linear congruential generator: the same noise on every machine.
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed) {}
    double Next() {
        // Unsigned arithmetic wraps at 2^32, which is the generator's modulus.
        state_ = state_ * 1664525u + 1013904223u;
        // Takes the upper 24 bits, as the low bits of such a generator repeat quickly, and maps
        // them to -1 up to just under 1.
        const double white = static_cast<double>(state_ >> 8) / double(1u << 24) * 2.0 - 1.0;
        low_ += 0.2 * (white - low_);  // one-pole low pass: a rumble rather than a hiss
        return low_;
    }

private:
    uint32_t state_;
    double low_ = 0;
};

// Scales the loudest sample to 26000, below the 16-bit limit of 32767: with a peak of 0.8, a value
// of 0.4 becomes 13000. The tiny starting peak keeps silence from dividing by zero.
std::vector<int16_t> Normalise(const std::vector<double>& mix) {
    double peak = 1e-9;
    for (double v : mix) peak = std::max(peak, std::fabs(v));
    std::vector<int16_t> out(mix.size());
    for (size_t i = 0; i < mix.size(); ++i) out[i] = static_cast<int16_t>(std::lround(mix[i] / peak * 26000.0));
    return out;
}

// Rises from 0 to 1 over 5 ms, about 110 samples, so a tone does not start with a click.
double Attack(double t) { return std::min(1.0, t / 0.005); }

}  // namespace

std::vector<int16_t> SynthesiseSound(const SoundSpec& spec, uint32_t seed) {
    const size_t count = static_cast<size_t>(spec.seconds * kSampleRate);
    std::vector<double> mix(count);
    Noise noise(seed);
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        // Attack, decay and a last 10 ms ramp to zero, so a sound that is still loud at its end
        // does not click.
        const double envelope = Attack(t) * std::exp(-spec.decay * t) * std::min(1.0, (spec.seconds - t) / 0.01);
        const double tone = std::sin(2 * kPi * spec.pitch * t);
        mix[i] = envelope * ((1 - spec.noise) * tone + spec.noise * 2.5 * noise.Next());
    }
    return Normalise(mix);
}

std::vector<int16_t> SynthesiseMusic(const MusicSpec& spec, uint32_t seed) {
    const double beat = 60.0 / spec.beatsPerMinute;
    // Rounded down to whole samples: 132 beats a minute gives 10022 per beat.
    const size_t perBeat = static_cast<size_t>(beat * kSampleRate);
    std::vector<double> mix(perBeat * spec.notes.size());
    Noise noise(seed);
    for (size_t n = 0; n < spec.notes.size(); ++n) {
        const bool rest = spec.notes[n] <= -100;
        const double f = spec.tonic * std::pow(2.0, spec.notes[n] / 12.0);
        for (size_t i = 0; i < perBeat; ++i) {
            const double t = static_cast<double>(i) / kSampleRate;
            // Time since the track began, unlike t, which restarts on each beat. The root uses it
            // to run on smoothly across beats.
            const double at = static_cast<double>(n * perBeat + i) / kSampleRate;
            const double envelope = Attack(t) * std::exp(-3.0 * t / beat) * std::min(1.0, (beat - t) / 0.01);
            double v = 0.25 * std::sin(2 * kPi * spec.tonic / 2 * at);  // the key's root underneath
            // A rest silences the melody alone; root and drums go on.
            if (!rest)
                v += envelope *
                     (std::sin(2 * kPi * f * t) + 0.4 * std::sin(4 * kPi * f * t) + 0.2 * std::sin(6 * kPi * f * t));
            if (spec.drums) v += 0.8 * std::exp(-30.0 * t) * noise.Next();
            mix[n * perBeat + i] = v;
        }
    }
    // The root fades in and out so the loop's seam does not click.
    const size_t fade = kSampleRate / 50;
    // 441 samples, or 20 ms, at each end; the second test guards tracks shorter than that.
    for (size_t i = 0; i < fade && i < mix.size(); ++i) {
        mix[i] *= static_cast<double>(i) / fade;
        mix[mix.size() - 1 - i] *= static_cast<double>(i) / fade;
    }
    return Normalise(mix);
}

bool WriteWave(const std::string& path, const std::vector<int16_t>& samples, std::string& error) {
    if (!MakeFoldersFor(path, error)) return false;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = kSampleRate;
    // These fields depend on each other: 16 bits in one channel make 2 bytes per block and 44100
    // bytes per second.
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = kSampleRate * 2;
    const DWORD bytes = static_cast<DWORD>(samples.size() * sizeof(int16_t));
    if (!vantor::sound::CreateWaveFile(path.c_str(), bytes, reinterpret_cast<const BYTE*>(samples.data()), &format)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool WriteSounds(const std::string& folder, std::string& error) {
    // Seeds follow the row order, so a row inserted in Sounds() changes the noise of the sounds
    // after it.
    uint32_t seed = 1;
    for (const SoundSpec& s : Sounds())
        if (!WriteWave(MediaPath(folder, s.name), SynthesiseSound(s, seed++), error)) return false;
    return true;
}

bool WriteMusic(const std::string& folder, std::string& error) {
    const std::string temporary = MediaPath(folder, ".music.wav");
    uint32_t seed = 100;
    for (const MusicSpec& m : MusicTracks()) {
        if (!WriteWave(temporary, SynthesiseMusic(m, seed++), error)) return false;
        const bool encoded = RunProgram(
            {"lame", "--quiet", "-m", "m", "-b", "64", temporary, MediaPath(folder, m.name)}, error);
        // Removed before the result is checked, so a failed encoding does not leave it behind.
        std::remove(temporary.c_str());
        if (!encoded) return false;
    }
    return true;
}

bool WriteVoices(const std::string& folder, std::string& error) {
    for (const VoiceSpec& v : Voices()) {
        const std::string path = MediaPath(folder, VoiceFileName(v.sound));
        // espeak-ng opens the file itself, so the voice folder must exist beforehand.
        if (!MakeFoldersFor(path, error)) return false;
        // The line is passed as one argument with no shell between, so spaces and punctuation need
        // no quoting.
        if (!RunProgram({"espeak-ng", "-v", "en", "-s", "165", "-p", std::to_string(v.pitch), "-w", path, v.text},
                        error))
            return false;
    }
    return true;
}

}  // namespace vantor::tools::game_media
