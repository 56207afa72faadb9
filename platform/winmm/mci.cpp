// MCI with one device type, "waveaudio", for new recordings: captured through SDL audio
// capture (or, in test mode, from samples the test gives) and saved as PCM WAV files.
#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/mixer/mixer.h"
#include "platform/mixer/mixer_hooks.h"
#include "platform/win32/paths.h"
#include "platform/winmm/mmsystem.h"
#include "platform/winmm/mmsystem_hooks.h"

namespace {

// Both real and test recorders start from this rate; test mode replaces it with the rate handed to
// SetTestCaptureSamples.
constexpr uint32_t kCaptureRate = 11025;  // a new waveaudio recording: 11.025 kHz mono
// Caps a recording whether or not a length was asked for. At 11025 samples a second, ten minutes
// is 6,615,000 samples, or about 13 MB.
constexpr uint32_t kLongestRecordingMs = 10 * 60 * 1000;
// The id that Close takes as every open recorder; mciSendString passes it for the target "all".
constexpr UINT kAllDevices = 0xFFFF;
// Compared with the low word of lpstrDeviceType when a device is opened by type number instead of
// by name.
constexpr DWORD kTypeWaveAudio = 522;

// Copied into a recorder when it starts recording, not when it is opened. While this is empty,
// test mode behaves as a machine with no input device.
std::vector<int16_t> testCapture;
uint32_t testCaptureRate = kCaptureRate;

// One open waveaudio device with its single recording. SDL's capture thread holds a raw pointer to
// it, so it must keep its address and outlive the capture device.
struct Recorder {
    MCIDEVICEID id = 0;
    std::string alias;
    SDL_AudioDeviceID capture = 0;
    // Set once this recorder has taken its own reference on SDL's audio subsystem, so that
    // CloseRecorder gives back exactly that one.
    bool ownsAudio = false;
    uint32_t rate = kCaptureRate;
    std::mutex mutex;  // guards samples, limit and recording against the capture thread
    std::vector<int16_t> samples;
    // The number of samples, not bytes, at which the capture thread ends the recording by itself.
    size_t limit = 0;
    bool recording = false;
    bool test = false;
};

// Holding the recorders by pointer keeps their addresses fixed while the map changes, which
// CaptureCallback relies on.
std::map<MCIDEVICEID, std::unique_ptr<Recorder>> devices;
// Ids start at 1, which lets mciSendString use 0 for "no such alias".
MCIDEVICEID nextDevice = 1;

// Runs on SDL's capture thread. It appends what still fits under the limit, then clears recording,
// so a status query reports "stopped" without MCI_STOP. The device itself keeps running after
// that, and later calls return early.
void CaptureCallback(void* user, Uint8* stream, int length) {
    auto* recorder = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> lock(recorder->mutex);
    if (!recorder->recording) return;
    size_t count = static_cast<size_t>(length) / sizeof(int16_t);
    // The comparison comes first because the subtraction is unsigned and would wrap if the limit
    // were below the current size. With a limit of 5512 and 5120 samples held, a block of 512 adds
    // only 392.
    size_t room = recorder->limit > recorder->samples.size() ? recorder->limit - recorder->samples.size() : 0;
    count = std::min(count, room);
    const auto* samples = reinterpret_cast<const int16_t*>(stream);
    recorder->samples.insert(recorder->samples.end(), samples, samples + count);
    if (recorder->samples.size() >= recorder->limit) recorder->recording = false;
}

// ASCII-style comparison in which a null string equals nothing, not even another null.
bool EqualsNoCase(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    }
    // The loop stops at the end of the shorter string, so this tells a prefix from a match: "wave"
    // against "waveaudio" compares the terminator with 'a' and fails.
    return *a == *b;
}

Recorder* Find(MCIDEVICEID id) {
    auto it = devices.find(id);
    return it == devices.end() ? nullptr : it->second.get();
}

// Closes the device before giving up the audio subsystem. Both fields are reset, so a second call
// does nothing, and it also serves a recorder whose opening failed halfway.
void CloseRecorder(Recorder& recorder) {
    if (recorder.capture) SDL_CloseAudioDevice(recorder.capture);
    recorder.capture = 0;
    if (recorder.ownsAudio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    recorder.ownsAudio = false;
}

// Registers a recorder and writes its id to *id only on success. The caller handles duplicate
// aliases; none are checked here.
MCIERROR OpenRecorder(MCIDEVICEID* id, const char* alias) {
    auto recorder = std::make_unique<Recorder>();
    if (vantor::testing::TestMixerActive()) {
        if (testCapture.empty()) return MCIERR_WAVE_INPUTSUNAVAILABLE;
        recorder->test = true;
        recorder->rate = testCaptureRate;
    } else {
        // SDL counts these initialisations, so each recorder can take and release its own without
        // stopping audio used elsewhere.
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return MCIERR_WAVE_INPUTSUNAVAILABLE;
        recorder->ownsAudio = true;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(kCaptureRate);
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;
        want.callback = CaptureCallback;
        // The callback gets the heap object's address, which stays the same when the unique_ptr is
        // moved into the map below.
        want.userdata = recorder.get();
        SDL_AudioSpec have{};
        // The 1 asks for a capture device. The final 0 allows no format changes, so SDL converts
        // to the wanted format and the recorder's rate stays true. The device opens paused; Record
        // starts it.
        recorder->capture = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
        if (!recorder->capture) {
            CloseRecorder(*recorder);
            return MCIERR_WAVE_INPUTSUNAVAILABLE;
        }
    }
    recorder->id = nextDevice++;
    recorder->alias = alias ? alias : "";
    *id = recorder->id;
    devices[recorder->id] = std::move(recorder);
    return 0;
}

// Starts a new recording and discards the previous samples. In test mode it finishes at once and
// recording stays false.
MCIERROR Record(Recorder& recorder, bool hasTo, DWORD toMs) {
    uint32_t ms = hasTo ? std::min<uint32_t>(toMs, kLongestRecordingMs) : kLongestRecordingMs;
    // Turns milliseconds into samples, in 64 bits because ten minutes gives 600000 * 11025 =
    // 6,615,000,000 before the division. A length of 500 ms gives 5512 samples.
    size_t limit = static_cast<size_t>(static_cast<uint64_t>(ms) * recorder.rate / 1000);
    if (recorder.test) {
        // Test capture is immediate: the recording holds the samples that fit its length.
        recorder.samples.assign(testCapture.begin(), testCapture.begin() + std::min(limit, testCapture.size()));
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        recorder.samples.clear();
        // Reserves one minute at most, so that an open-ended recording doesn't claim its full ten
        // minutes up front; longer ones grow in the callback.
        recorder.samples.reserve(std::min<size_t>(limit, recorder.rate * 60));
        recorder.limit = limit;
        recorder.recording = true;
    }
    // Started after the state is set, so the first block isn't dropped, and outside the lock: SDL
    // holds its device lock while the callback waits for our mutex, and this call takes the device
    // lock too.
    SDL_PauseAudioDevice(recorder.capture, 0);
    return 0;
}

// Keeps the samples, so that they can still be saved or measured. The device is paused before the
// mutex is taken, for the same lock order as in Record.
MCIERROR Stop(Recorder& recorder) {
    if (recorder.capture) SDL_PauseAudioDevice(recorder.capture, 1);
    std::lock_guard<std::mutex> lock(recorder.mutex);
    recorder.recording = false;
    return 0;
}

// Writes the low bytes of value, lowest first, whatever the host's byte order: 11025 (0x2B11) in 4
// bytes becomes 11 2B 00 00.
void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Builds the whole WAV file in memory and writes it in one go. Saving while recording is allowed
// and stores what has arrived so far.
MCIERROR Save(Recorder& recorder, const char* file) {
    if (!file || !*file) return MCIERR_MISSING_PARAMETER;
    std::vector<int16_t> samples;
    {
        // Only the copy is made under the lock, so the capture thread never waits for the disk.
        std::lock_guard<std::mutex> lock(recorder.mutex);
        samples = recorder.samples;
    }
    uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte header: 44 - 8 = 36 plus the data. One second at
    // 11025 has 22050 data bytes and a RIFF size of 22086.
    PutLe(out, dataBytes + 36, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(out, 16, 4);
    PutLe(out, WAVE_FORMAT_PCM, 2);
    PutLe(out, 1, 2);
    PutLe(out, recorder.rate, 4);
    // Bytes per second, then bytes per sample frame and bits per sample; all three follow from
    // 16-bit mono and must change together.
    PutLe(out, recorder.rate * 2, 4);
    PutLe(out, 2, 2);
    PutLe(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLe(out, dataBytes, 4);
    for (int16_t s : samples) PutLe(out, static_cast<uint16_t>(s), 2);
    FILE* f = vantor::platform::OpenFile(file, "wb");
    if (!f) return MCIERR_FILE_NOT_SAVED;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose stands first so that it runs even after a failed write. It can also fail itself, when
    // buffered bytes don't reach the disk.
    ok = std::fclose(f) == 0 && ok;
    return ok ? 0 : MCIERR_FILE_NOT_SAVED;
}

// Closes one recorder, or all of them, which succeeds even when none is open. SDL's device is
// closed before the Recorder is freed, as the callback still points to it.
MCIERROR Close(MCIDEVICEID id) {
    if (id == kAllDevices) {
        for (auto& entry : devices) CloseRecorder(*entry.second);
        devices.clear();
        return 0;
    }
    auto it = devices.find(id);
    if (it == devices.end()) return MCIERR_INVALID_DEVICE_ID;
    CloseRecorder(*it->second);
    devices.erase(it);
    return 0;
}

bool IsWaveAudio(const char* type) { return EqualsNoCase(type, "waveaudio"); }

}  // namespace

// Opening and closing come before the lookup: an open has no device yet, and a close may carry
// kAllDevices, which Find doesn't know.
MCIERROR mciSendCommand(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters) {
    if (message == MCI_OPEN) {
        auto* open = reinterpret_cast<MCI_OPEN_PARMS*>(parameters);
        if (!open) return MCIERR_MISSING_PARAMETER;
        bool wave = false;
        // Tested before MCI_OPEN_TYPE because callers set both flags for a numeric type; the field
        // then holds a number, and reading it as a string would follow a bad pointer.
        if (flags & MCI_OPEN_TYPE_ID) {
            wave = LOWORD(reinterpret_cast<DWORD_PTR>(open->lpstrDeviceType)) == kTypeWaveAudio;
        } else if (flags & MCI_OPEN_TYPE) {
            wave = IsWaveAudio(open->lpstrDeviceType);
        } else if (flags & MCI_OPEN_ELEMENT) {
            // An element without a type names the device by its file; only new recordings exist.
            return MCIERR_INVALID_DEVICE_NAME;
        }
        if (!wave) return MCIERR_INVALID_DEVICE_NAME;
        // An empty element name asks for a new recording and passes; a named file is refused.
        if ((flags & MCI_OPEN_ELEMENT) && open->lpstrElementName && *open->lpstrElementName)
            return MCIERR_UNSUPPORTED_FUNCTION;
        MCIDEVICEID id = 0;
        MCIERROR error = OpenRecorder(&id, (flags & MCI_OPEN_ALIAS) ? open->lpstrAlias : nullptr);
        if (error == 0) open->wDeviceID = id;
        return error;
    }
    if (message == MCI_CLOSE) return Close(device);
    Recorder* recorder = Find(device);
    if (!recorder) return MCIERR_INVALID_DEVICE_ID;
    switch (message) {
        case MCI_RECORD: {
            auto* record = reinterpret_cast<MCI_RECORD_PARMS*>(parameters);
            // dwTo counts only when the flag is set and there is a structure to read it from.
            bool hasTo = (flags & MCI_TO) && record;
            return Record(*recorder, hasTo, hasTo ? record->dwTo : 0);
        }
        case MCI_STOP:
        case MCI_PAUSE: return Stop(*recorder);
        case MCI_SAVE: {
            auto* save = reinterpret_cast<MCI_SAVE_PARMS*>(parameters);
            if (!(flags & MCI_SAVE_FILE) || !save) return MCIERR_MISSING_PARAMETER;
            return Save(*recorder, save->lpfilename);
        }
        case MCI_STATUS: {
            auto* status = reinterpret_cast<MCI_STATUS_PARMS*>(parameters);
            if (!status || !(flags & MCI_STATUS_ITEM)) return MCIERR_MISSING_PARAMETER;
            // The capture thread may be appending or ending the recording at this moment.
            std::lock_guard<std::mutex> lock(recorder->mutex);
            if (status->dwItem == MCI_STATUS_MODE) {
                status->dwReturn = recorder->recording ? MCI_MODE_RECORD : MCI_MODE_STOP;
            } else if (status->dwItem == MCI_STATUS_LENGTH || status->dwItem == MCI_STATUS_POSITION) {
                // Milliseconds, rounded down: 22050 samples at 11025 give 2000. Samples are only
                // appended, so position and length are the same figure.
                status->dwReturn = recorder->samples.size() * 1000 / recorder->rate;
            } else {
                return MCIERR_UNSUPPORTED_FUNCTION;
            }
            return 0;
        }
        // Accepted without effect, so that callers which set a time format or seek first can go
        // on.
        case MCI_SET:
        case MCI_SEEK: return 0;
        default: return MCIERR_UNSUPPORTED_FUNCTION;
    }
}

// Splits the command into words, finds the device by alias and passes most verbs to
// mciSendCommand. The return string is emptied first, so a failed command leaves no old text in
// it.
MCIERROR mciSendString(LPCSTR command, LPSTR returnString, UINT returnLength, HWND) {
    if (returnString && returnLength) returnString[0] = 0;
    if (!command) return MCIERR_MISSING_PARAMETER;
    std::vector<std::string> words;
    {
        std::string text = command;
        for (size_t i = 0; i < text.size();) {
            if (std::isspace(static_cast<unsigned char>(text[i]))) {
                ++i;
            } else if (text[i] == '"') {
                // A quoted part becomes one word without its quotes, so a file name may hold
                // spaces. Without a closing quote the word runs to the end of the text, and i then
                // passes the end and stops the loop.
                size_t end = text.find('"', i + 1);
                if (end == std::string::npos) end = text.size();
                words.push_back(text.substr(i + 1, end - i - 1));
                i = end + 1;
            } else {
                size_t end = i;
                while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
                words.push_back(text.substr(i, end - i));
                i = end;
            }
        }
    }
    if (words.size() < 2) return MCIERR_MISSING_PARAMETER;
    // Finds an option and returns the word after it; an option that is the last word has no value
    // and counts as absent. The pointer refers into words, which must not change afterwards.
    auto keyword = [&](size_t from, const char* name) -> const std::string* {
        for (size_t i = from; i + 1 < words.size(); ++i) {
            if (EqualsNoCase(words[i].c_str(), name)) return &words[i + 1];
        }
        return nullptr;
    };
    const std::string& verb = words[0];
    const std::string& target = words[1];
    if (EqualsNoCase(verb.c_str(), "open")) {
        const std::string* type = keyword(2, "type");
        // Accepts both "open waveaudio" and "open new type waveaudio alias rec". Without an alias
        // the type name serves as one.
        std::string typeName = type ? *type : target;
        if (!IsWaveAudio(typeName.c_str())) return MCIERR_INVALID_DEVICE_NAME;
        if (type && !EqualsNoCase(target.c_str(), "new")) return MCIERR_UNSUPPORTED_FUNCTION;
        const std::string* alias = keyword(2, "alias");
        std::string name = alias ? *alias : typeName;
        // Later commands find a recorder by alias alone, so a second one of the same name is
        // refused.
        for (auto& entry : devices) {
            if (EqualsNoCase(entry.second->alias.c_str(), name.c_str())) return MCIERR_DEVICE_NOT_READY;
        }
        MCIDEVICEID id = 0;
        MCIERROR error = OpenRecorder(&id, name.c_str());
        if (error == 0 && returnString && returnLength) {
            std::snprintf(returnString, returnLength, "%u", id);
        }
        return error;
    }
    MCIDEVICEID id = 0;
    if (EqualsNoCase(target.c_str(), "all")) {
        id = kAllDevices;
    } else {
        for (auto& entry : devices) {
            if (EqualsNoCase(entry.second->alias.c_str(), target.c_str())) id = entry.first;
        }
        if (!id) return MCIERR_INVALID_DEVICE_NAME;
    }
    if (EqualsNoCase(verb.c_str(), "close")) return Close(id);
    // Only "close" may address all devices at once.
    if (id == kAllDevices) return MCIERR_UNSUPPORTED_FUNCTION;
    if (EqualsNoCase(verb.c_str(), "record")) {
        MCI_RECORD_PARMS record{};
        DWORD flags = 0;
        if (const std::string* to = keyword(2, "to")) {
            flags |= MCI_TO;
            record.dwTo = static_cast<DWORD>(std::strtoul(to->c_str(), nullptr, 10));
        }
        return mciSendCommand(id, MCI_RECORD, flags, reinterpret_cast<DWORD_PTR>(&record));
    }
    if (EqualsNoCase(verb.c_str(), "stop") || EqualsNoCase(verb.c_str(), "pause"))
        return mciSendCommand(id, MCI_STOP, 0, 0);
    if (EqualsNoCase(verb.c_str(), "save")) {
        if (words.size() < 3) return MCIERR_MISSING_PARAMETER;
        // The structure borrows the text of words[2], which lives until this function returns.
        MCI_SAVE_PARMS save{0, words[2].c_str()};
        return mciSendCommand(id, MCI_SAVE, MCI_SAVE_FILE, reinterpret_cast<DWORD_PTR>(&save));
    }
    if (EqualsNoCase(verb.c_str(), "status")) {
        if (words.size() < 3) return MCIERR_MISSING_PARAMETER;
        MCI_STATUS_PARMS status{};
        // Position needs no case of its own, as mciSendCommand works it out just like length.
        status.dwItem = EqualsNoCase(words[2].c_str(), "mode") ? MCI_STATUS_MODE : MCI_STATUS_LENGTH;
        MCIERROR error = mciSendCommand(id, MCI_STATUS, MCI_STATUS_ITEM, reinterpret_cast<DWORD_PTR>(&status));
        if (error == 0 && returnString && returnLength) {
            if (status.dwItem == MCI_STATUS_MODE) {
                std::snprintf(returnString, returnLength, "%s",
                              status.dwReturn == MCI_MODE_RECORD ? "recording" : "stopped");
            } else {
                std::snprintf(returnString, returnLength, "%lu", static_cast<unsigned long>(status.dwReturn));
            }
        }
        return error;
    }
    // Has no effect: lengths are in milliseconds whatever time format is set.
    if (EqualsNoCase(verb.c_str(), "set")) return 0;
    return MCIERR_UNRECOGNIZED_COMMAND;
}

// Cuts the text to fit and terminates it. A code without a case below gets the default text and
// still returns TRUE.
BOOL mciGetErrorString(MCIERROR error, LPSTR text, UINT length) {
    if (!text || length == 0) return FALSE;
    const char* message = "Unknown MCI error.";
    switch (error) {
        case 0: message = "The specified command was carried out."; break;
        case MCIERR_INVALID_DEVICE_ID: message = "Invalid device ID."; break;
        case MCIERR_INVALID_DEVICE_NAME: message = "The specified device is not open or is not recognized."; break;
        case MCIERR_UNRECOGNIZED_COMMAND: message = "The command is not recognized."; break;
        case MCIERR_MISSING_PARAMETER: message = "A parameter is missing."; break;
        case MCIERR_UNSUPPORTED_FUNCTION: message = "The device cannot carry out this command."; break;
        case MCIERR_FILE_NOT_SAVED: message = "The file was not saved."; break;
        case MCIERR_WAVE_INPUTSUNAVAILABLE: message = "There is no wave input device."; break;
        default: break;
    }
    std::snprintf(text, length, "%s", message);
    return TRUE;
}

namespace vantor::testing {
// Null samples empty the test capture. A zero rate falls back to the default, which keeps the
// division in MCI_STATUS valid. A recorder takes its rate when opened, so call this before
// opening.
void SetTestCaptureSamples(const int16_t* samples, size_t count, uint32_t samplesPerSecond) {
    testCapture.assign(samples, samples + (samples ? count : 0));
    testCaptureRate = samplesPerSecond ? samplesPerSecond : kCaptureRate;
}
}  // namespace vantor::testing
