// WAV files through the sound library's loader (header, format, data and the conversion of
// compressed data), then a short play on the test mixer.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "media2d/sound/sound_commands.h"
#include "media2d/sound/sound_library.h"
#include "platform/mixer/mixer_hooks.h"
#include "runtime/core/core_record.h"

namespace {
int errorWord = 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantor::testing::UseTestMixer();
    vantor::sound::Constructor(nullptr);
    vantor::sound::SetErrorHandler(&errorWord);
    vantor::sound::PassCoreData(GetCoreRecord());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = vantor::fuzz::InputFile("input.wav", data, size);
    errorWord = 0;
    LoadSound(path.c_str(), 1);
    if (errorWord == 0 && SoundExists(1)) {
        PlaySound(1);
        vantor::testing::AdvanceTestMixer(5);
        DeleteSound(1);
    }
    return 0;
}
