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

namespace vantor::dshow {
namespace {

constexpr uint16_t kWavePcm = 1;
constexpr uint16_t kWaveFloat = 3;
constexpr uint16_t kWaveExtensible = 0xFFFE;

uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

class WavSource : public AudioSource {
public:
    // Reads the chunk list; false when the file is not a WAV file we can play.
    bool Open(FilePtr file) {
        file_ = std::move(file);
        FILE* f = file_.get();
        if (fseek(f, 0, SEEK_END) != 0) return false;
        long fileSize = ftell(f);
        if (fileSize < 12 || fseek(f, 0, SEEK_SET) != 0) return false;
        uint8_t header[12];
        if (fread(header, 1, 12, f) != 12) return false;
        if (memcmp(header, "RIFF", 4) != 0 || memcmp(header + 8, "WAVE", 4) != 0) return false;

        bool haveFormat = false;
        int64_t dataOffset = -1, dataBytes = 0;
        int64_t at = 12;
        while (at + 8 <= fileSize) {
            uint8_t chunk[8];
            if (fseek(f, long(at), SEEK_SET) != 0 || fread(chunk, 1, 8, f) != 8) break;
            uint32_t size = ReadU32(chunk + 4);
            int64_t body = at + 8;
            int64_t available = std::min<int64_t>(size, fileSize - body);
            if (memcmp(chunk, "fmt ", 4) == 0) {
                if (available < 16) return false;
                uint8_t fmt[40] = {};
                size_t want = size_t(std::min<int64_t>(available, 40));
                if (fread(fmt, 1, want, f) != want) return false;
                if (!ReadFormat(fmt, want)) return false;
                haveFormat = true;
            } else if (memcmp(chunk, "data", 4) == 0 && dataOffset < 0) {
                dataOffset = body;
                dataBytes = available;  // a short last chunk plays what is there
            }
            at = body + int64_t(size) + (size & 1);
        }
        if (!haveFormat || dataOffset < 0) return false;
        dataOffset_ = dataOffset;
        frames_ = dataBytes / blockAlign_;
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
    bool ReadFormat(const uint8_t* fmt, size_t size) {
        uint16_t tag = ReadU16(fmt);
        channels_ = ReadU16(fmt + 2);
        rate_ = int(ReadU32(fmt + 4));
        blockAlign_ = ReadU16(fmt + 12);
        bits_ = ReadU16(fmt + 14);
        if (tag == kWaveExtensible) {
            if (size < 26) return false;
            tag = ReadU16(fmt + 24);  // first two bytes of the sub-format id
        }
        if (channels_ < 1 || channels_ > 8 || rate_ < 1000 || rate_ > 384000) return false;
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
        case 24: return (int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) / 8388608.0f;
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
        // Junk that merely happens to sync must still decode into sound.
        float probe[2 * 256];
        if (Read(probe, 256) <= 0) return false;
        if (mpg123_scan(handle_) == MPG123_OK) {
            off_t length = mpg123_length(handle_);
            if (length > 0) frames_ = int64_t(length);
        }
        return Seek(0);
    }

    long Read(float* out, long frames) override {
        const size_t perFrame = size_t(channels_) * sizeof(float);
        buffer_.resize(size_t(frames) * channels_);
        size_t done = 0;
        int rc = mpg123_read(handle_, reinterpret_cast<unsigned char*>(buffer_.data()), size_t(frames) * perFrame, &done);
        if (rc != MPG123_OK && rc != MPG123_DONE && rc != MPG123_NEW_FORMAT && done == 0) return rc == MPG123_DONE ? 0 : -1;
        size_t got = done / perFrame;
        for (size_t i = 0; i < got; ++i) {
            float left = buffer_[i * channels_];
            float right = channels_ > 1 ? buffer_[i * channels_ + 1] : left;
            out[2 * i] = std::clamp(left, -1.0f, 1.0f);
            out[2 * i + 1] = std::clamp(right, -1.0f, 1.0f);
        }
        if (got == 0 && rc == MPG123_DONE) return 0;
        return long(got);
    }

    bool Seek(int64_t frame) override { return mpg123_seek(handle_, off_t(std::max<int64_t>(frame, 0)), SEEK_SET) >= 0; }

private:
    FilePtr file_;
    mpg123_handle* handle_ = nullptr;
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
