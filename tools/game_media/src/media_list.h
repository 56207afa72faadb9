// Every file of the game's media folder, by the name the game loads it under (spaces and case
// as they stand), with what it is for. The generator writes exactly these; the tests read the
// same tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantor::tools::game_media {

enum class PictureFile { Png, Jpeg, Bmp };

enum class PictureStyle {
    Team,     // a team-choice picture
    Hover,    // a team-choice picture while pointed at: lighter, framed
    Pointer,  // the arrow, clear around it
    Panel,    // the build panel
    Button,   // a build button
    Pressed,  // a build button while pointed at: darker, inset frame
    Plain,    // a labelled card (money)
    Road,
    Ground,
    Texture,  // a building texture
};

struct PictureSpec {
    const char* name;
    PictureFile file;
    PictureStyle style;
    int width;
    int height;
    uint32_t colour;  // 0xRRGGBB; the main colour, distinct for every picture
    std::vector<std::string> label;
    const char* use;
};

// A short sound: a tone of its own pitch with a decay, optionally over filtered noise.
struct SoundSpec {
    const char* name;
    double pitch;  // Hz, distinct for every sound
    double seconds;
    double noise;  // share of filtered noise, 0 for a pure tone
    double decay;  // amplitude falls by e every 1 / decay seconds
    const char* use;
};

struct MusicSpec {
    const char* name;
    double tonic;  // Hz of the key's root, distinct for every track
    int beatsPerMinute;
    std::vector<int> notes;  // semitones above the tonic, one per beat; -100 a rest
    bool drums;
    const char* use;
};

struct VoiceSpec {
    int sound;  // the game's sound number, 10..51
    const char* event;
    const char* text;
    int pitch;  // espeak-ng pitch, 0..99, distinct for every take
};

struct ModelSpec {
    const char* name;
    const char* use;
};

// A texture file that a model names and the game never loads by itself: a copy of one of the
// pictures. The 3DS converter turns spaces in names into "_", so these names hold none.
struct ModelTextureSpec {
    const char* name;
    const char* picture;  // the PictureSpec it copies
};

const std::vector<PictureSpec>& Pictures();
const std::vector<SoundSpec>& Sounds();
const std::vector<MusicSpec>& MusicTracks();
const std::vector<VoiceSpec>& Voices();
const std::vector<ModelSpec>& Models();
const std::vector<ModelTextureSpec>& ModelTextures();

// "voice/voice_NN.wav" for sound number NN.
std::string VoiceFileName(int sound);

// Every file the generator writes, relative to the media folder, in writing order.
std::vector<std::string> AllFileNames();

// The wave format of every generated sound and music track before encoding.
constexpr int kSampleRate = 22050;

}  // namespace vantor::tools::game_media
