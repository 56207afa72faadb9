// The one software mixer behind DirectSound buffers and the music streams. It mixes at a
// fixed rate into stereo and feeds SDL audio output (the dummy driver when headless). In
// test mode nothing plays: tests advance the mixer by a given time and read what it mixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantor::audio {

constexpr int kMixRate = 44100;
constexpr int kMixChannels = 2;

// A source the mixer pulls from (on the audio thread, or in AdvanceTestMixer). Pull must be
// quick and must not block on the main thread.
class MixerStream {
public:
    virtual ~MixerStream() = default;
    // Adds up to frames stereo frames at kMixRate into out (interleaved left, right, in
    // -1..1), already scaled by the stream's own volume and pan. Returns the frames it
    // produced; fewer than asked means it has nothing more for now.
    virtual size_t Pull(float* out, size_t frames) = 0;
};

// Starts the mixer on first use. Returns an id > 0, or 0 when the stream is null.
int AddMixerStream(std::shared_ptr<MixerStream> stream);
void RemoveMixerStream(int id);
// The mixer's lock, for callers that change a stream's state seen by Pull.
void LockMixer();
void UnlockMixer();

}  // namespace vantor::audio
