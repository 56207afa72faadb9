// Test media for the filter graph and the music library: sine tones written as WAV here and
// encoded to MP3 by Debian's lame, and measures of what the mixer played.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vantor::test {

class ToneFiles {
public:
    ToneFiles() {
        const char* root = getenv("TMPDIR");
        std::string pattern = std::string(root && *root ? root : "/tmp") + "/vantor-tones-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) dir_ = buffer.data();
    }
    ~ToneFiles() {
        if (!dir_.empty()) {
            std::string command = "rm -rf '" + dir_ + "'";
            if (system(command.c_str()) != 0) {
            }
        }
    }
    ToneFiles(const ToneFiles&) = delete;
    ToneFiles& operator=(const ToneFiles&) = delete;

    const std::string& Dir() const { return dir_; }

    static bool HaveLame() { return system("command -v lame >/dev/null 2>&1") == 0; }

    // A 16-bit PCM sine of the given pitch and length, amplitude 0.5.
    std::string Wav(const std::string& name, double hz, int ms, int rate = 44100, int channels = 2) {
        const int frames = int(int64_t(rate) * ms / 1000);
        std::vector<int16_t> samples(size_t(frames) * channels);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                samples[size_t(i) * channels + c] = int16_t(
                    std::lround(16383.0 * std::sin(2.0 * M_PI * hz * i / rate)));
        return WriteWav(name, rate, channels, samples);
    }

    // The same tone as a 128 kbit/s MP3; empty when lame is missing or fails.
    std::string Mp3(const std::string& name, double hz, int ms) {
        std::string wav = Wav(name + ".src.wav", hz, ms);
        std::string mp3 = dir_ + "/" + name;
        std::string command = "lame -S --preset cbr 128 '" + wav + "' '" + mp3 + "' >/dev/null 2>&1";
        if (system(command.c_str()) != 0) return "";
        return mp3;
    }

    std::string Text(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) return "";
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        return path;
    }

    // The first bytes of an existing file as a new file.
    std::string Truncated(const std::string& name, const std::string& from, size_t bytes) {
        std::vector<char> data(bytes);
        FILE* in = fopen(from.c_str(), "rb");
        if (!in) return "";
        size_t got = fread(data.data(), 1, bytes, in);
        fclose(in);
        return Text(name, std::string(data.data(), got));
    }

private:
    std::string WriteWav(const std::string& name, int rate, int channels, const std::vector<int16_t>& samples) {
        std::string path = dir_ + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) return "";
        auto u32 = [f](uint32_t v) { fwrite(&v, 4, 1, f); };
        auto u16 = [f](uint16_t v) { fwrite(&v, 2, 1, f); };
        uint32_t dataBytes = uint32_t(samples.size() * 2);
        fwrite("RIFF", 1, 4, f);
        u32(36 + dataBytes);
        fwrite("WAVEfmt ", 1, 8, f);
        u32(16);
        u16(1);
        u16(uint16_t(channels));
        u32(uint32_t(rate));
        u32(uint32_t(rate * channels * 2));
        u16(uint16_t(channels * 2));
        u16(16);
        fwrite("data", 1, 4, f);
        u32(dataBytes);
        fwrite(samples.data(), 2, samples.size(), f);
        fclose(f);
        return path;
    }

    std::string dir_;
};

// Mean absolute level of one channel of interleaved stereo.
inline double Level(const std::vector<float>& stereo, int channel = 0, size_t from = 0, size_t to = SIZE_MAX) {
    size_t frames = stereo.size() / 2;
    to = std::min(to, frames);
    if (to <= from) return 0.0;
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += std::fabs(stereo[i * 2 + channel]);
    return sum / double(to - from);
}

// Pitch from upward zero crossings of the left channel, at the mixer's 44100 Hz.
inline double Pitch(const std::vector<float>& stereo, size_t from = 0, size_t to = SIZE_MAX) {
    size_t frames = stereo.size() / 2;
    to = std::min(to, frames);
    long first = -1, last = -1, crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (stereo[(i - 1) * 2] < 0.0f && stereo[i * 2] >= 0.0f) {
            if (first < 0) first = long(i);
            else ++crossings;
            last = long(i);
        }
    }
    if (crossings < 2) return 0.0;
    return double(crossings) * 44100.0 / double(last - first);
}

// Amplitude of one frequency in the left channel (a single-bin Fourier sum).
inline double ToneAmplitude(const std::vector<float>& stereo, double hz, size_t from = 0, size_t to = SIZE_MAX) {
    size_t frames = stereo.size() / 2;
    to = std::min(to, frames);
    if (to <= from) return 0.0;
    double re = 0.0, im = 0.0;
    for (size_t i = from; i < to; ++i) {
        double phase = 2.0 * M_PI * hz * double(i) / 44100.0;
        re += stereo[i * 2] * std::cos(phase);
        im += stereo[i * 2] * std::sin(phase);
    }
    return 2.0 * std::sqrt(re * re + im * im) / double(to - from);
}

}  // namespace vantor::test
