// Decoders behind the filter graph: WAV (PCM and float) read here, MP3 through libmpg123.
// Output is always interleaved stereo float in -1..1 at the source's own rate.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/win32/types.h"

namespace vantor::dshow {

class AudioSource {
public:
    virtual ~AudioSource() = default;
    int Rate() const { return rate_; }
    int Channels() const { return channels_; }
    // Total frames, or -1 when the stream does not say.
    int64_t Frames() const { return frames_; }
    // Up to frames stereo frames into out; 0 at the end, -1 on a decoding error.
    virtual long Read(float* out, long frames) = 0;
    virtual bool Seek(int64_t frame) = 0;

protected:
    int rate_ = 0;
    int channels_ = 0;
    int64_t frames_ = -1;
};

// Opens a file by its Linux path (already resolved). On failure returns null and sets
// error: VFW_E_NOT_FOUND for a file that cannot be opened, VFW_E_UNSUPPORTED_STREAM for
// anything that is not playable audio.
std::unique_ptr<AudioSource> OpenAudioSource(const std::string& path, HRESULT* error);

}  // namespace vantor::dshow
