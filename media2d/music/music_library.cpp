/*
 * Plays numbered music tracks, each either a media file with its own DirectShow filter graph or a
 * track of the audio CD driven by MCI command strings. Loading puts a record in the shared store;
 * the commands then find it by number and branch on its kind. The playing and looping flags are
 * this library's own bookkeeping, and the end of a track is noticed only in Update, which must
 * therefore be called regularly. CD records share the one cdaudio device, so stopping or pausing
 * any of them acts on whatever the drive is playing.
 */
#include "media2d/music/music_library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "media2d/music/music_commands.h"
#include "media2d/music/music_errors.h"
#include "platform/dshow/dshow.h"
#include "platform/win32/com.h"
#include "platform/winmm/mixer_volume.h"
#include "platform/winmm/mmsystem.h"
#include "runtime/core/errors.h"
#include "runtime/core/media_file.h"
#include "runtime/core/numbered_store.h"

namespace {

using namespace vantor::music;

enum MusicKind : int { kMediaFile = 0, kCdTrack = 1 };

// One track; it owns its graph's interfaces, so the graph (and its decoder thread) goes
// with the record whichever way the record goes.
struct MusicRecord {
    // Decides which half of the record counts: a file uses the interfaces below, a CD track uses
    // cdTrack and leaves them null. Commands therefore test the kind before touching an interface.
    int kind = kMediaFile;
    // Declared graph builder first, so the members go in the order the original loader took
    // the graph apart: position first, graph builder last.
    ComRef<IGraphBuilder> graphBuilder;
    // These interfaces are all queried from the graph builder, and LoadMusicFile stores no record
    // unless it got every one.
    ComRef<IMediaControl> mediaControl;
    ComRef<IMediaEventEx> mediaEvent;
    ComRef<IMediaSeeking> seeking;
    ComRef<IBasicAudio> basicAudio;
    ComRef<IMediaPosition> position;
    int cdTrack = 0;
    // While set, Update passes the record over, so a paused track is neither restarted nor marked
    // as ended.
    BYTE paused = 0;
    // Set when a track is started or resumed; cleared by StopMusic, PauseMusic, and Update at the
    // end of a track that does not loop.
    BYTE playing = 0;
    // Read by Update when the track ends. A pause leaves it alone, so a resumed loop goes on
    // looping.
    BYTE looping = 0;
    // The volume as the caller gave it, not the decibel value derived from it.
    int volume = kFullVolume;
    // Percent of normal speed.
    int speed = 100;

    MusicRecord() = default;
    MusicRecord(const MusicRecord&) = delete;
    MusicRecord& operator=(const MusicRecord&) = delete;
};

// The library's tracks by number, in insertion order.
vantor::core::NumberedStore<MusicRecord> musicList({kMinMusic, kMaxMusic, kErrorNumberIllegal, kErrorNumberInUse,
                                                    kErrorNoTrack, kErrorNotLoaded});
// Gives LoadMusic's media file its core data and SetSpeakerVolume its window.
CoreRecord* coreRecord = nullptr;

DWORD SystemMciSender(const char* command, char* answer, UINT answerSize, HWND callback) {
    return mciSendString(command, answer, answerSize, callback);
}
// Every MCI command of this library goes through this pointer, so replacing it redirects all CD
// control. It is never null: SetMciCommandSender puts the system sender back instead.
vantor::music::MciCommandSender mciSender = SystemMciSender;

// The result is dropped, so a missing drive or disc makes a CD command do nothing, without a
// message.
void SendMci(const char* command) { mciSender(command, nullptr, 0, nullptr); }

// The answer text, empty when the command failed.
std::string AskMci(const char* command) {
    char answer[256] = {};
    // MCI returns 0 for success. Callers read the empty text of a failure as "not stopped" or as a
    // count of 0.
    if (mciSender(command, answer, sizeof answer, nullptr) != 0) return "";
    answer[sizeof answer - 1] = '\0';
    return answer;
}

// The track of a legal number, or null after reporting.
MusicRecord* FindTrack(int music) { return musicList.Get(music); }

// Plays one track from its beginning and returns at once; Update finds out when it has ended. The
// bare numbers mean tracks because LoadCdMusic set the tmsf time format.
void PlayCdTrack(const MusicRecord& record) {
    long tracks = std::strtol(AskMci("status cdaudio number of tracks").c_str(), nullptr, 10);
    char from[16], to[16], command[64];
    std::snprintf(from, sizeof from, "%d", record.cdTrack);
    // Track 3 of 10 sends "play cdaudio from 3 to 4", which stops where track 4 begins. The last
    // track has no successor to name, so track 10 sends "play cdaudio from 10" and runs to the end
    // of the disc. An unanswered count is 0 and takes this second form too.
    if (record.cdTrack < tracks) {
        std::snprintf(to, sizeof to, "%d", record.cdTrack + 1);
        std::snprintf(command, sizeof command, "play cdaudio from %s to %s", from, to);
    } else {
        std::snprintf(command, sizeof command, "play cdaudio from %s", from);
    }
    SendMci(command);
}

// Starts a track from where it stands; false after the message when it cannot.
bool StartTrack(MusicRecord& record) {
    // A CD track starts again from its beginning, and its MCI result is not known here, so this
    // branch reports success. A file goes on from the graph's current position.
    if (record.kind == kCdTrack) {
        PlayCdTrack(record);
        return true;
    }
    if (!record.mediaControl) {
        ShowRuntimeWarning("PlayMusic - invalid media control interface");
        return false;
    }
    record.mediaControl->Run();
    return true;
}

// Moves the start to 0 and leaves the stop position alone. The caller must have checked the
// seeking interface; false means the graph could not seek.
bool RewindFile(MusicRecord& record) {
    LONGLONG start = 0;
    return SUCCEEDED(
        record.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
}

// One channel of the speakers' volume control of an open mixer; false at the first step
// that fails.
bool SetSpeakerControl(HMIXER mixer, int volume) {
    // Each step feeds the next: the speaker line gives a line ID, the line gives its volume
    // control, and the control gives the ID and range for the new value. The flags tell the mixer
    // functions that this object is an open handle and not a device number.
    auto object = reinterpret_cast<HMIXEROBJ>(mixer);
    MIXERCAPS caps{};
    if (mixerGetDevCaps(reinterpret_cast<UINT_PTR>(mixer), &caps, sizeof caps) != MMSYSERR_NOERROR) return false;
    MIXERLINE line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    if (mixerGetLineInfo(object, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) != MMSYSERR_NOERROR)
        return false;
    MIXERCONTROL control{};
    MIXERLINECONTROLS controls{};
    controls.cbStruct = sizeof controls;
    controls.dwLineID = line.dwLineID;
    controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    // One control is asked for by type, so a single structure is enough to receive it.
    controls.cControls = 1;
    controls.cbmxctrl = sizeof control;
    controls.pamxctrl = &control;
    if (mixerGetLineControls(object, &controls, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) !=
        MMSYSERR_NOERROR)
        return false;
    const uint32_t range = control.Bounds.dwMaximum - control.Bounds.dwMinimum;
    // Volume is a percentage of the control's range: a range of 65535 at volume 50 gives 32767,
    // the fraction being cut off.
    MIXERCONTROLDETAILS_UNSIGNED value{DWORD(double(range) / 100.0 * volume)};
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = control.dwControlID;
    // A count of 1 makes the mixer apply the one value to all channels alike.
    details.cChannels = 1;
    details.cbDetails = sizeof value;
    details.paDetails = &value;
    return mixerSetControlDetails(object, &details, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE) ==
           MMSYSERR_NOERROR;
}

// The system's speaker volume, for CD audio; every failing step ends it quietly.
void SetSpeakerVolume(int volume) {
    // Uses the first mixer device. This is the machine's speaker volume, so it changes the
    // loudness of other sounds as well.
    if (mixerGetNumDevs() < 1) return;
    HMIXER mixer = nullptr;
    DWORD_PTR window = reinterpret_cast<DWORD_PTR>(coreRecord ? coreRecord->window : nullptr);
    if (mixerOpen(&mixer, 0, window, 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR) return;
    SetSpeakerControl(mixer, volume);
    // Runs whether or not the control could be set, so the handle is not leaked.
    mixerClose(mixer);
}

// Builds the graph for an already hooked name; the record is stored only when every
// interface is there (a record that cannot be stored takes its graph with it, reported as
// a failed load).
void LoadMusicFile(const char* name, int music) {
    // Tested first, so an illegal or used number is refused before a graph is built.
    if (!musicList.CheckFree(music)) return;
    auto record = std::make_unique<MusicRecord>();
    // COM must already be initialised on the calling thread; otherwise this fails and is reported
    // as a failed load.
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                record->graphBuilder.PutVoid()))) {
        ReportRuntimeError(kErrorNotLoaded);
        return;
    }
    // The first call only measures. Length -1 makes the count include the closing zero, so
    // "ab.mp3" gives 7; 0 means the name could not be converted.
    int length = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, name, -1, nullptr, 0);
    std::u16string wide(size_t(length > 0 ? length : 1), u'\0');
    if (length > 0) MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, name, -1, wide.data(), length);
    // RenderFile builds the whole playback chain for the file. From here on the first failure
    // turns ok false, and the remaining steps are skipped.
    bool ok = length > 0 && SUCCEEDED(record->graphBuilder->RenderFile(wide.c_str(), nullptr));
    ok = ok && SUCCEEDED(record->graphBuilder->QueryInterface(IID_IMediaControl, record->mediaControl.PutVoid()));
    ok = ok && SUCCEEDED(record->graphBuilder->QueryInterface(IID_IMediaEventEx, record->mediaEvent.PutVoid()));
    ok = ok && SUCCEEDED(record->graphBuilder->QueryInterface(IID_IMediaSeeking, record->seeking.PutVoid()));
    ok = ok && SUCCEEDED(record->graphBuilder->QueryInterface(IID_IBasicAudio, record->basicAudio.PutVoid()));
    ok = ok && SUCCEEDED(record->graphBuilder->QueryInterface(IID_IMediaPosition, record->position.PutVoid()));
    if (!ok) {
        // Whatever was taken before the failing step goes back with the graph.
        ReportRuntimeError(kErrorNotLoaded);
        return;
    }
    record->kind = kMediaFile;
    // The store takes over the record here; until then the local pointer owned it, and any return
    // released the graph.
    musicList.Insert(music, std::move(record));
}

}  // namespace

namespace vantor::music {

void Constructor(HWND) {}

void Destructor() {
    // Sent whether or not a CD track was loaded. Clearing the store afterwards releases the graphs
    // of all file tracks.
    SendMci("stop cdaudio");
    SendMci("close cdaudio");
    musicList.Clear();
}

// Sets the core's shared pointer, not one private to the music library.
void SetErrorHandler(int* word) { vantor::core::sharedErrorPointer = word; }

void PassCoreData(CoreRecord* record) { coreRecord = record; }

// Tracks hold no Direct3D resources, so a device rebuild leaves them untouched.
void RefreshD3D(int) {}

// Finds tracks that have ended, restarts the looping ones and clears the playing flag of the
// others. The CD device has to be asked for its mode, while a graph queues its events.
void Update() {
    for (auto& entry : musicList) {
        MusicRecord* record = entry.record.get();
        if (record->paused) continue;
        if (record->kind == kCdTrack) {
            if (AskMci("status cdaudio mode") == "stopped") {
                if (record->looping) PlayCdTrack(*record);
                else record->playing = 0;
            }
            continue;
        }
        if (!record->mediaEvent) {
            ShowRuntimeWarning("Update - media event interface invalid");
            return;
        }
        LONG code = 0;
        LONG_PTR first = 0, second = 0;
        // A timeout of 0 takes only what is already queued, so the frame never waits. Each event's
        // parameters must be freed, whatever its code; the code itself is a plain copy and stays
        // usable.
        while (record->mediaEvent->GetEvent(&code, &first, &second, 0) == S_OK) {
            record->mediaEvent->FreeEventParams(code, first, second);
            if (code != EC_COMPLETE) continue;
            if (record->looping) {
                // A running graph plays on once its position is back at 0. If it cannot seek, it
                // is stopped and run again instead.
                if (!record->seeking || !RewindFile(*record)) {
                    if (record->mediaControl) {
                        record->mediaControl->Stop();
                        record->mediaControl->Run();
                    }
                }
            } else {
                record->playing = 0;
            }
        }
    }
}

// A null sender restores the system one, which keeps mciSender callable.
void SetMciCommandSender(MciCommandSender sender) { mciSender = sender ? sender : SystemMciSender; }

}  // namespace vantor::music

void LoadMusic(const char* file, int music) {
    // The graph streams the file itself: the media-file path gives it the hooked name.
    vantor::core::MediaFile media(file, coreRecord);
    // A name the buffer cannot hold is refused, not cut to another file's name.
    if (!media.NameFits()) {
        ReportRuntimeError(kErrorNotLoaded);
        return;
    }
    // The media object lives until this function returns, so the name stays valid while the graph
    // opens the file.
    LoadMusicFile(media.Name(), music);
}

// Nothing is asked of the disc about this track; the number is only held to the library's limits.
// The device is opened and set up here, before any PlayCdTrack needs it.
void LoadCdMusic(int track, int music) {
    if (!musicList.CheckFree(music)) return;
    if (track < 1 || track > kMaxCdTrack) {
        ReportRuntimeError(kErrorCdTrackIllegal);
        return;
    }
    MusicRecord* record = musicList.Create(music);
    if (!record) return;
    record->kind = kCdTrack;
    record->cdTrack = track;
    SendMci("open cdaudio");
    // In this format a plain number is a track number, which the play commands in PlayCdTrack rely
    // on.
    SendMci("set cdaudio time format tmsf");
}

void DeleteMusic(int music) {
    // The lookup comes first so that a missing track is reported. Removing a file's record
    // releases its graph.
    if (FindTrack(music)) musicList.Remove(music);
}

// Differs from LoopMusic only in the flag Update reads at the end, so calling it on a looping
// track ends the looping. The flags change only if the start succeeded.
void PlayMusic(int music) {
    MusicRecord* record = FindTrack(music);
    if (!record || !StartTrack(*record)) return;
    record->playing = 1;
    record->looping = 0;
}

void LoopMusic(int music) {
    MusicRecord* record = FindTrack(music);
    if (!record || !StartTrack(*record)) return;
    record->playing = 1;
    record->looping = 1;
}

void StopMusic(int music) {
    MusicRecord* record = FindTrack(music);
    if (!record) return;
    record->playing = 0;
    record->looping = 0;
    if (record->kind == kCdTrack) {
        SendMci("stop cdaudio");
        return;
    }
    if (!record->mediaControl || !record->seeking) {
        ShowRuntimeWarning("StopMusic - invalid media control interface");
        return;
    }
    // Stopping a graph does not move its position, so this rewind is what makes the next PlayMusic
    // begin at the start.
    RewindFile(*record);
    record->mediaControl->Stop();
}

// Clears playing as well as setting paused, so IsMusicPlaying gives 0 during a pause. The looping
// flag is kept for ResumeMusic.
void PauseMusic(int music) {
    MusicRecord* record = FindTrack(music);
    if (!record) return;
    record->playing = 0;
    record->paused = 1;
    if (record->kind == kCdTrack) {
        SendMci("pause cdaudio");
    } else if (!record->mediaControl) {
        ShowRuntimeWarning("PauseMusic - invalid media control interface");
    } else {
        record->mediaControl->Pause();
    }
}

void ResumeMusic(int music) {
    MusicRecord* record = FindTrack(music);
    if (!record) return;
    record->playing = 1;
    record->paused = 0;
    if (record->kind == kCdTrack) {
        SendMci("resume cdaudio");
    } else if (!record->mediaControl) {
        ShowRuntimeWarning("ResumeMusic - invalid media control interface");
    } else {
        record->mediaControl->Run();
    }
}

// A file gets its own attenuation: 100 gives 0, 80 gives -500 (5 dB down), 1 gives -2475, and 0 or
// less gives -10000. A CD track has no audio interface here and goes through the system's speaker
// volume instead.
void SetMusicVolume(int music, int volume) {
    MusicRecord* record = FindTrack(music);
    if (!record) return;
    record->volume = volume;
    if (record->kind == kCdTrack) {
        SetSpeakerVolume(volume);
        return;
    }
    if (!record->basicAudio) {
        ShowRuntimeWarning("SetMusicVolume - invalid basic audio interface");
        return;
    }
    // Hundredths of a decibel: 100 is full volume, each step below it a quarter decibel.
    LONG attenuation = volume > 0 ? LONG((int64_t(volume) - kFullVolume) * kHundredthsPerVolumeStep) : kSilence;
    record->basicAudio->put_Volume(attenuation);
}

void SetMusicSpeed(int music, int speed) {
    MusicRecord* record = FindTrack(music);
    if (!record) return;
    if (speed < 0) {
        ReportRuntimeError(kErrorNegativeSpeed);
        return;
    }
    // CD tracks have no position interface, so they end here with the warning and keep their
    // stored speed.
    if (!record->position) {
        ShowRuntimeWarning("SetMusicSpeed - invalid pMediaPosition interface");
        return;
    }
    record->speed = speed;
    // 100 is normal speed, so 150 becomes a rate of 1.5 and 50 a rate of 0.5.
    const double rate = speed / 100.0;
    if (record->mediaControl) record->mediaControl->Pause();
    if (record->seeking) record->seeking->SetRate(rate);
    record->position->put_Rate(rate);
    if (record->mediaControl) record->mediaControl->Run();
}

// Asks the store directly and not through FindTrack, so that a legal number without a track simply
// gives 0.
int MusicExists(int music) {
    if (!musicList.CheckLegal(music)) return 0;
    return musicList.Exists(music) ? 1 : 0;
}

// Reports the flag, not the device, so a track that has just ended counts as playing until the
// next Update.
int IsMusicPlaying(int music) {
    MusicRecord* record = FindTrack(music);
    return record && record->playing ? 1 : 0;
}

int IsMusicLooping(int music) {
    MusicRecord* record = FindTrack(music);
    return record && record->looping ? 1 : 0;
}

int IsMusicPaused(int music) {
    MusicRecord* record = FindTrack(music);
    return record && record->paused ? 1 : 0;
}

// Gives the last volume asked for, 100 if none was set. A missing track gives 0, the same as a
// silenced one.
int GetMusicVolume(int music) {
    MusicRecord* record = FindTrack(music);
    return record ? record->volume : 0;
}

int GetMusicSpeed(int music) {
    MusicRecord* record = FindTrack(music);
    return record ? record->speed : 0;
}

// A failed query gives empty text, which strtol turns into 0.
int GetCdTrackCount() { return int(std::strtol(AskMci("status cdaudio number of tracks").c_str(), nullptr, 10)); }
