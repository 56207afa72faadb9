#include "platform/dshow/audio_source.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/regular_file.h"
#include "platform/dshow/dshow.h"
#include "platform/winmm/wave_reader.h"

namespace vantor::dshow {
namespace {

constexpr uint16_t kWavePcm = 1;
constexpr uint16_t kWaveFloat = 3;
constexpr uint16_t kWaveExtensible = 0xFFFE;
constexpr size_t kExtensibleSubFormatAt = 6;
// What the graph plays.
constexpr int kMaxChannels = 8;
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 384000;

uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

class WavSource : public AudioSource {
public:
    // False when the file is not a WAV file we can play.
    bool Open(FilePtr file) {
        file_ = std::move(file);
        platform::WaveInfo info;
        if (!platform::ReadWaveInfo(file_.get(), info) || !ReadFormat(info)) return false;
        dataOffset_ = int64_t(info.dataOffset);
        frames_ = int64_t(info.dataSize) / blockAlign_;  // a short last chunk plays what is there
        if (frames_ <= 0) return false;
        return Seek(0);
    }

    long Read(float* out, long frames) override {
        int64_t left = frames_ - nextFrame_;
        long want = long(std::min<int64_t>(frames, left));
        if (want <= 0) return 0;
        raw_.resize(size_t(want) * blockAlign_);
        size_t got = fread(raw_.data(), blockAlign_, size_t(want), file_.get());
        const int bytes = bits_ / 8;
        for (size_t i = 0; i < got; ++i) {
            const uint8_t* frame = raw_.data() + i * blockAlign_;
            float left = Sample(frame), right = channels_ > 1 ? Sample(frame + bytes) : left;
            out[2 * i] = left;
            out[2 * i + 1] = right;
        }
        nextFrame_ += int64_t(got);
        if (got == 0) return ferror(file_.get()) ? -1 : 0;
        return long(got);
    }

    bool Seek(int64_t frame) override {
        frame = std::clamp<int64_t>(frame, 0, frames_);
        if (fseek(file_.get(), long(dataOffset_ + frame * blockAlign_), SEEK_SET) != 0) return false;
        nextFrame_ = frame;
        return true;
    }

private:
    bool ReadFormat(const platform::WaveInfo& info) {
        uint16_t tag = info.format.wFormatTag;
        channels_ = info.format.nChannels;
        rate_ = int(info.format.nSamplesPerSec);
        blockAlign_ = info.format.nBlockAlign;
        bits_ = info.format.wBitsPerSample;
        if (tag == kWaveExtensible) {
            // The sub-format id follows the valid bits and the channel mask; its first two
            // bytes are the format tag.
            if (info.extra.size() < kExtensibleSubFormatAt + 2) return false;
            tag = ReadU16(info.extra.data() + kExtensibleSubFormatAt);
        }
        if (channels_ < 1 || channels_ > kMaxChannels || rate_ < kMinRate || rate_ > kMaxRate) return false;
        if (tag == kWavePcm) {
            if (bits_ != 8 && bits_ != 16 && bits_ != 24 && bits_ != 32) return false;
        } else if (tag == kWaveFloat) {
            if (bits_ != 32) return false;
        } else {
            return false;
        }
        isFloat_ = tag == kWaveFloat;
        return blockAlign_ == channels_ * (bits_ / 8);
    }

    float Sample(const uint8_t* p) const {
        if (isFloat_) {
            float v;
            memcpy(&v, p, 4);
            // NaN passes a clamp and would silence every stream it is mixed with.
            return std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
        }
        switch (bits_) {
            case 8: return (int(p[0]) - 128) / 128.0f;
            case 16: return int16_t(ReadU16(p)) / 32768.0f;
            case 24:
                return (int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) / 8388608.0f;
            default: return float(int32_t(ReadU32(p)) / 2147483648.0);
        }
    }

    FilePtr file_;
    int64_t dataOffset_ = 0;
    int64_t nextFrame_ = 0;
    int blockAlign_ = 1;
    int bits_ = 16;
    bool isFloat_ = false;
    std::vector<uint8_t> raw_;
};

void InitMpg123Once() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

class Mp3Source : public AudioSource {
public:
    ~Mp3Source() override {
        if (handle_) {
            mpg123_close(handle_);
            mpg123_delete(handle_);
        }
    }

    // The source keeps the file; the decoder reads it through its descriptor.
    bool Open(FilePtr file) {
        file_ = std::move(file);
        InitMpg123Once();
        handle_ = mpg123_new(nullptr, nullptr);
        if (!handle_) return false;
        mpg123_param(handle_, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
        mpg123_format_none(handle_);
        const long* rates = nullptr;
        size_t rateCount = 0;
        mpg123_rates(&rates, &rateCount);
        for (size_t i = 0; i < rateCount; ++i)
            mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        if (std::fseek(file_.get(), 0, SEEK_SET) != 0) return false;
        if (mpg123_open_fd(handle_, ::fileno(file_.get())) != MPG123_OK) return false;
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) return false;
        if (encoding != MPG123_ENC_FLOAT_32 || channels < 1 || channels > 2 || rate <= 0) return false;
        rate_ = int(rate);
        channels_ = channels;
        // From here on only the first rate comes out; frames at another rate are resampled.
        mpg123_param(handle_, MPG123_FORCE_RATE, rate, 0.0);
        mpg123_format_none(handle_);
        mpg123_format(handle_, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
        // Junk that merely happens to sync must still decode into sound.
        float probe[2 * 256];
        if (Read(probe, 256) <= 0) return false;
        if (mpg123_scan(handle_) == MPG123_OK) {
            off_t length = mpg123_length(handle_);
            if (length > 0) frames_ = CountedAtFirstRate(int64_t(length));
        }
        return Seek(0);
    }

    // A stream may change its channel count or rate between frames (files joined from two
    // recordings): channels are followed, another rate is resampled by the decoder to the
    // first one (only that rate is allowed from the start), and a change it cannot follow
    // ends the stream cleanly.
    long Read(float* out, long frames) override {
        if (ended_ || frames <= 0) return 0;
        for (int changes = 0; changes <= kMaxFormatChangesPerRead; ++changes) {
            const size_t perFrame = size_t(channels_) * sizeof(float);
            buffer_.resize(size_t(frames) * channels_);
            size_t done = 0;
            int rc = mpg123_read(handle_, reinterpret_cast<unsigned char*>(buffer_.data()), size_t(frames) * perFrame,
                                 &done);
            size_t got = done / perFrame;
            for (size_t i = 0; i < got; ++i) {
                float left = buffer_[i * channels_];
                float right = channels_ > 1 ? buffer_[i * channels_ + 1] : left;
                out[2 * i] = std::clamp(left, -1.0f, 1.0f);
                out[2 * i + 1] = std::clamp(right, -1.0f, 1.0f);
            }
            if (rc == MPG123_NEW_FORMAT && !FollowFormat()) ended_ = true;
            if (got > 0) return long(got);
            if (ended_ || rc == MPG123_DONE) return 0;
            if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) return -1;
        }
        return -1;
    }

    bool Seek(int64_t frame) override {
        if (mpg123_seek(handle_, off_t(std::max<int64_t>(frame, 0)), SEEK_SET) < 0) return false;
        ended_ = false;
        return FollowFormat();
    }

private:
    static constexpr int kMaxFormatChangesPerRead = 4;

    // The decoder's length counts each frame at its own rate, but every frame comes out at the
    // first rate: a stream whose rate changes is walked frame by frame (headers only) and its
    // frames at another rate are counted as the resampled frames they become.
    int64_t CountedAtFirstRate(int64_t counted) {
        if (mpg123_seek(handle_, 0, SEEK_SET) < 0) return counted;
        int64_t own = 0;
        double atFirstRate = 0;
        bool changes = false;
        for (;;) {
            const int rc = mpg123_framebyframe_next(handle_);
            if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;  // the end, or what the decoder stops at
            mpg123_frameinfo info{};
            const int samples = mpg123_spf(handle_);
            if (samples <= 0 || mpg123_info(handle_, &info) != MPG123_OK || info.rate <= 0) continue;
            own += samples;
            atFirstRate += double(samples) * rate_ / double(info.rate);
            changes = changes || info.rate != rate_;
        }
        if (!changes) return counted;
        return std::max<int64_t>(counted + std::llround(atFirstRate) - own, 1);
    }

    // The decoder's output format now; false when it is not one this source can give.
    bool FollowFormat() {
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) return false;
        if (encoding != MPG123_ENC_FLOAT_32 || channels < 1 || channels > 2 || rate != rate_) return false;
        channels_ = channels;
        return true;
    }

    FilePtr file_;
    mpg123_handle* handle_ = nullptr;
    bool ended_ = false;
    std::vector<float> buffer_;
};

}  // namespace

std::unique_ptr<AudioSource> OpenAudioSource(const std::string& path, HRESULT* error) {
    FilePtr file(vantor::platform::OpenRegularFile(path, "rb"));
    if (!file) {
        if (error) *error = VFW_E_NOT_FOUND;
        return nullptr;
    }
    uint8_t magic[12] = {};
    size_t got = fread(magic, 1, sizeof magic, file.get());
    if (got == sizeof magic && memcmp(magic, "RIFF", 4) == 0 && memcmp(magic + 8, "WAVE", 4) == 0) {
        auto wav = std::make_unique<WavSource>();
        if (wav->Open(std::move(file))) return wav;
    } else {
        auto mp3 = std::make_unique<Mp3Source>();
        if (mp3->Open(std::move(file))) return mp3;
    }
    if (error) *error = VFW_E_UNSUPPORTED_STREAM;
    return nullptr;
}

}  // namespace vantor::dshow
