/*
 * Supplies the HapticDevice for a joystick, either a thin wrapper around an SDL haptic handle or a
 * recorder that logs requests. OpenJoystickHaptics checks for a matching recording first, so an
 * active one wins over real hardware. Recorders write to one process-wide RecordingSetup, which
 * outlives them and which the testing functions fill, read and clear. UseRecordingHaptics must run
 * before a device is opened, because the choice is made at that moment.
 */
#include "platform/dinput/haptics.h"
#include "platform/dinput/haptics_hooks.h"

#include <SDL2/SDL.h>

namespace vantor::testing {
namespace {

struct RecordingSetup {
    bool active = false;
    std::string productName;
    unsigned features = 0;
    std::vector<HapticCall> calls;
};

RecordingSetup& Recording() {
    static RecordingSetup setup;
    return setup;
}

// An empty configured name matches every product; otherwise the match is exact and case-sensitive.
bool RecordsFor(const std::string& productName) {
    const RecordingSetup& r = Recording();
    return r.active && (r.productName.empty() || r.productName == productName);
}

class RecordingHaptic final : public platform::HapticDevice {
public:
    explicit RecordingHaptic(unsigned features) : features_(features) {}
    unsigned Features() override { return features_; }
    int NewEffect(const SDL_HapticEffect& effect) override {
        // Ids count from 0 in each recorder and are not reused after a destroy, so two recorders
        // can log the same id.
        int id = nextId_++;
        Record("new", id, &effect);
        return id;
    }
    bool UpdateEffect(int id, const SDL_HapticEffect& effect) override {
        Record("update", id, &effect);
        return true;
    }
    bool RunEffect(int id, uint32_t iterations) override {
        // The reference points into the shared vector and holds only until the next push_back, so
        // it is filled in at once.
        HapticCall& call = Record("run", id, nullptr);
        call.iterations = iterations;
        return true;
    }
    bool StopEffect(int id) override {
        Record("stop", id, nullptr);
        return true;
    }
    void DestroyEffect(int id) override { Record("destroy", id, nullptr); }
    bool StopAll() override {
        // The id -1 marks a call that concerns the whole device.
        Record("stopall", -1, nullptr);
        return true;
    }
    bool SetAutocenter(int level) override {
        // An unsupported request is refused and leaves no entry in the log.
        if (!(features_ & SDL_HAPTIC_AUTOCENTER)) return false;
        Record("autocenter", -1, nullptr).value = level;
        return true;
    }
    bool SetGain(int gain) override {
        if (!(features_ & SDL_HAPTIC_GAIN)) return false;
        Record("gain", -1, nullptr).value = gain;
        return true;
    }

private:
    HapticCall& Record(const char* operation, int id, const SDL_HapticEffect* effect) {
        HapticCall call;
        call.operation = operation;
        call.effectId = id;
        if (effect) call.effect = *effect;
        Recording().calls.push_back(call);
        return Recording().calls.back();
    }

    unsigned features_;
    int nextId_ = 0;
};

}  // namespace

void UseRecordingHaptics(const std::string& productName, unsigned features) {
    RecordingSetup& r = Recording();
    r.active = true;
    r.productName = productName;
    r.features = features;
    r.calls.clear();
}

// The log stays readable, and recorders already open keep adding to it; only new lookups stop
// matching.
void StopRecordingHaptics() { Recording().active = false; }

const std::vector<HapticCall>& RecordedHapticCalls() { return Recording().calls; }

void ClearRecordedHapticCalls() { Recording().calls.clear(); }

}  // namespace vantor::testing

namespace vantor::platform {
namespace {

// Owns the SDL handle and closes it on destruction. SDL's 0 for success becomes true.
class SdlHaptic final : public HapticDevice {
public:
    explicit SdlHaptic(SDL_Haptic* haptic) : haptic_(haptic) {}
    ~SdlHaptic() override { SDL_HapticClose(haptic_); }
    unsigned Features() override { return SDL_HapticQuery(haptic_); }
    int NewEffect(const SDL_HapticEffect& effect) override {
        // SDL takes a non-const pointer, so it gets a local copy.
        SDL_HapticEffect copy = effect;
        return SDL_HapticNewEffect(haptic_, &copy);
    }
    bool UpdateEffect(int id, const SDL_HapticEffect& effect) override {
        SDL_HapticEffect copy = effect;
        return SDL_HapticUpdateEffect(haptic_, id, &copy) == 0;
    }
    bool RunEffect(int id, uint32_t iterations) override { return SDL_HapticRunEffect(haptic_, id, iterations) == 0; }
    bool StopEffect(int id) override { return SDL_HapticStopEffect(haptic_, id) == 0; }
    void DestroyEffect(int id) override { SDL_HapticDestroyEffect(haptic_, id); }
    bool StopAll() override { return SDL_HapticStopAll(haptic_) == 0; }
    bool SetAutocenter(int level) override {
        if (!(SDL_HapticQuery(haptic_) & SDL_HAPTIC_AUTOCENTER)) return false;
        return SDL_HapticSetAutocenter(haptic_, level) == 0;
    }
    bool SetGain(int gain) override {
        if (!(SDL_HapticQuery(haptic_) & SDL_HAPTIC_GAIN)) return false;
        return SDL_HapticSetGain(haptic_, gain) == 0;
    }

private:
    SDL_Haptic* haptic_;
};

}  // namespace

bool JoystickHasHaptics(SDL_Joystick* joystick, const std::string& productName) {
    // Comes before the null check so that tests need no real joystick.
    if (testing::RecordsFor(productName)) return true;
    if (!joystick || SDL_WasInit(SDL_INIT_HAPTIC) == 0) return false;
    // SDL returns -1 on error, so comparing with SDL_TRUE counts an error as no haptics.
    return SDL_JoystickIsHaptic(joystick) == SDL_TRUE;
}

std::unique_ptr<HapticDevice> OpenJoystickHaptics(SDL_Joystick* joystick, const std::string& productName) {
    if (testing::RecordsFor(productName))
        return std::make_unique<testing::RecordingHaptic>(testing::Recording().features);
    if (!JoystickHasHaptics(joystick, productName)) return nullptr;
    SDL_Haptic* haptic = SDL_HapticOpenFromJoystick(joystick);
    if (!haptic) return nullptr;
    // Ownership of the handle passes to the wrapper here.
    return std::make_unique<SdlHaptic>(haptic);
}

}  // namespace vantor::platform
