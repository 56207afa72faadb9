// A leak of ours inside a function SDL calls back, for the sanitizer build's leak check:
// the event watch (called inside SDL_PushEvent) or the audio callback (called on SDL's audio
// thread). With the project's suppression file in use the leak must still be reported, as
// that file may name only the leaking functions of the libraries, never a whole library that
// calls back into our code.
//   planted_leak event|audio
#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

void* volatile lost = nullptr;
std::atomic<bool> called{false};

__attribute__((noinline)) void PlantedLeakUnderSdlCallback() {
    lost = std::malloc(48);
    lost = nullptr;  // the only pointer to the block is gone
}

int SDLCALL LeakInEventWatch(void*, SDL_Event* event) {
    if (event->type == SDL_USEREVENT && !called.exchange(true)) PlantedLeakUnderSdlCallback();
    return 1;
}

void SDLCALL LeakInAudioCallback(void*, Uint8* stream, int length) {
    std::memset(stream, 0, static_cast<size_t>(length));
    if (!called.exchange(true)) PlantedLeakUnderSdlCallback();
}

bool LeakUnderTheEventWatch() {
    if (SDL_Init(SDL_INIT_EVENTS) != 0) return false;
    SDL_AddEventWatch(LeakInEventWatch, nullptr);
    SDL_Event event{};
    event.type = SDL_USEREVENT;
    SDL_PushEvent(&event);
    SDL_DelEventWatch(LeakInEventWatch, nullptr);
    return true;
}

bool LeakUnderTheAudioCallback() {
    if (SDL_Init(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = 22050;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = LeakInAudioCallback;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) return false;
    SDL_PauseAudioDevice(device, 0);
    // The callback comes within one buffer (23 ms); the wait is bounded far beyond it.
    for (int wait = 0; wait < 6000 && !called; ++wait) SDL_Delay(10);
    SDL_CloseAudioDevice(device);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool audio = argc > 1 && std::strcmp(argv[1], "audio") == 0;
    if (!(audio ? LeakUnderTheAudioCallback() : LeakUnderTheEventWatch())) return 2;
    SDL_Quit();
    return called ? 0 : 3;
}
