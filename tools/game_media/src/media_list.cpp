// The tables of the game's media. Colours are chosen far apart so a probe of one pixel tells
// every picture, state and team apart; sound pitches and voice pitches differ likewise.
#include "tools/game_media/src/media_list.h"

#include <cstdio>

namespace vantor::tools::game_media {

// Built on the first call and kept for the whole run, so references to the rows stay valid.
// WritePicture picks the encoder from the file column and never looks at the extension, so the two
// must agree. A new row needs room for ProbePoint, which looks 20 pixels in from the left and 20
// up from the bottom: the 64 x 32 money card is probed at (20, 12), left of its centred "$".
const std::vector<PictureSpec>& Pictures() {
    using F = PictureFile;
    using S = PictureStyle;
    // clang-format off
    static const std::vector<PictureSpec> pictures = {
        {"splash/korrod.png", F::Png, S::Team, 800, 300, 0x8E1B1B, {"KORROD"}, "team-choice picture, top"},
        {"splash/korrod_hover.png", F::Png, S::Hover, 800, 300, 0xE57373, {"KORROD", "HOVER"}, "team-choice picture, top, pointed at"},
        {"splash/sylvane.png", F::Png, S::Team, 800, 300, 0x1B3A8E, {"SYLVANE"}, "team-choice picture, bottom"},
        {"splash/sylvane_hover.png", F::Png, S::Hover, 800, 300, 0x64B5F6, {"SYLVANE", "HOVER"}, "team-choice picture, bottom, pointed at"},
        {"pointer_sprite.png", F::Png, S::Pointer, 24, 24, 0xFF40FF, {}, "mouse pointer (team choice and game)"},
        {"gui.png", F::Png, S::Panel, 800, 211, 0x455A64, {"BUILD PANEL"}, "build panel at the foot of the screen"},
        {"NEW Military Base Button PNG.png", F::Png, S::Button, 90, 90, 0x3F51B5, {"MILITARY", "BASE"}, "button: military base"},
        {"NEW Military Base Pressed Button PNG.png", F::Png, S::Pressed, 90, 90, 0x0D1440, {"MILITARY", "BASE", "PRESSED"}, "button: military base, pointed at"},
        {"NEW Oil Rig Button PNG.png", F::Png, S::Button, 90, 90, 0x8D6E63, {"OIL", "RIG"}, "button: oil rig"},
        {"NEW Oil Rig Pressed Button PNG.png", F::Png, S::Pressed, 90, 90, 0x4E342E, {"OIL", "RIG", "PRESSED"}, "button: oil rig, pointed at"},
        {"NEW Camo Tank Button PNG.png", F::Png, S::Button, 90, 90, 0x7CB342, {"CAMO", "TANK"}, "button: camo tank"},
        {"NEW Camo Tank Pressed Button PNG.png", F::Png, S::Pressed, 90, 90, 0x33691E, {"CAMO", "TANK", "PRESSED"}, "button: camo tank, pointed at"},
        {"NEW Korrod Tank Button PNG.png", F::Png, S::Button, 90, 90, 0xE53935, {"KORROD", "TANK"}, "button: Korrod tank"},
        {"NEW Korrod Tank Pressed Button PNG.png", F::Png, S::Pressed, 90, 90, 0x7F0000, {"KORROD", "TANK", "PRESSED"}, "button: Korrod tank, pointed at"},
        {"NEW Town Center Button PNG.png", F::Png, S::Button, 90, 90, 0xFDD835, {"TOWN", "CENTER"}, "button: town centre (loaded, never shown)"},
        {"NEW Town Center Pressed Button PNG.png", F::Png, S::Pressed, 90, 90, 0x9E7C00, {"TOWN", "CENTER", "PRESSED"}, "button: town centre, pointed at (loaded, never shown)"},
        {"NEW Mine Button PNG.png", F::Png, S::Button, 90, 90, 0x26C6DA, {"MINE"}, "button: mine (loaded, never shown)"},
        {"NEW Mine Pressed Button PNG.png", F::Png, S::Pressed, 90, 90, 0x006064, {"MINE", "PRESSED"}, "button: mine, pointed at (loaded, never shown)"},
        {"NEW Red Dragon Button PNG.png", F::Png, S::Button, 90, 90, 0xEC407A, {"RED", "DRAGON"}, "button: red dragon (loaded, never shown)"},
        {"NEW Red Dragon Pressed Button PNG.png", F::Png, S::Pressed, 90, 90, 0x880E4F, {"RED", "DRAGON", "PRESSED"}, "button: red dragon, pointed at (loaded, never shown)"},
        {"NEW Gold Dragon Button PNG.png", F::Png, S::Button, 90, 90, 0xFFA726, {"GOLD", "DRAGON"}, "button: gold dragon (loaded, never shown)"},
        {"NEW Gold Dragon Pressed Button PNG.png", F::Png, S::Pressed, 90, 90, 0xBF360C, {"GOLD", "DRAGON", "PRESSED"}, "button: gold dragon, pointed at (loaded, never shown)"},
        {"money.png", F::Png, S::Plain, 64, 32, 0xFFD700, {"$"}, "money picture (loaded, never shown)"},
        {"road.bmp", F::Bmp, S::Road, 64, 64, 0x757575, {"ROAD"}, "road picture (loaded, not used on the ground)"},
        {"ground.jpg", F::Jpeg, S::Ground, 128, 128, 0x6B8E23, {"GROUND"}, "terrain texture"},
        {"military base texture version21.jpg", F::Jpeg, S::Texture, 256, 256, 0x5C6BC0, {"HQ", "BASE"}, "headquarters building texture"},
        {"TownCenterTextureVersion21.jpg", F::Jpeg, S::Texture, 256, 256, 0xD7A86E, {"TOWN", "CENTRE"}, "town centre building texture"},
    };
    // clang-format on
    return pictures;
}

// Columns are pitch, seconds, noise share and decay. Decay times seconds tells how far a sound has
// died away by its end: the cannon has 6 x 0.5 = 3, so about 5% of its level is left, while the
// jet flyby has 1 x 1.5 and still stands at about 22%, which leaves the closing fade in
// SynthesiseSound more to do.
const std::vector<SoundSpec>& Sounds() {
    static const std::vector<SoundSpec> sounds = {
        {"Gun 2.wav", 740.0, 0.25, 0.3, 14.0, "sound 3: a shell hits"},
        {"Cannon.wav", 110.0, 0.5, 0.35, 6.0, "sound 4: a unit fires"},
        {"Boom 2.wav", 55.0, 1.0, 0.4, 3.0, "sound 9: a unit dies"},
        {"subm1.wav", 330.0, 0.2, 0.15, 18.0, "sound 200: melee blow"},
        {"subm2.wav", 392.0, 0.2, 0.15, 18.0, "sound 201: melee blow"},
        {"subm3.wav", 466.0, 0.2, 0.15, 18.0, "sound 202: melee blow"},
        {"subm4.wav", 523.0, 0.2, 0.15, 18.0, "sound 203: melee blow"},
        {"Press2.wav", 1318.0, 0.1, 0.0, 30.0, "sound 1000: button press (loaded, never played)"},
        {"Ding2.wav", 1760.0, 0.6, 0.0, 5.0, "sound 1001: ding (loaded, never played)"},
        {"Jet Flyby 2.wav", 196.0, 1.5, 0.3, 1.0, "sound 1002: jet flyby (loaded, never played)"},
    };
    return sounds;
}

// A track lasts as many beats as it has notes, rests included: the title music has 16 at 132 a
// minute, about 7.3 seconds, and the idle music 8 at 80, 6 seconds. A note n sounds at tonic x
// 2^(n / 12), so 12 is the octave (261.63 Hz gives 523.26) and negative notes, as in the death
// music, lie below the tonic.
const std::vector<MusicSpec>& MusicTracks() {
    // SynthesiseMusic takes any note at or below -100 as a rest, so real notes must stay above
    // that.
    constexpr int r = -100;
    static const std::vector<MusicSpec> tracks = {
        {"Title Music.mp3",
         261.63,
         132,
         {0, 4, 7, 12, 7, 4, 0, r, 5, 9, 12, 17, 12, 9, 7, r},
         false,
         "music 7: team-choice screen and the won screen"},
        {"Idle Music.mp3", 220.0, 80, {0, r, 3, r, 7, r, 3, r}, false, "music 8: no fighting"},
        {"Combat Music.mp3", 164.81, 168, {0, 0, 3, 0, 7, 6, 3, 0, 0, 0, 10, 0, 7, 3, 2, 0}, true, "music 9: fighting"},
        {"Death Music.mp3", 146.83, 60, {0, -2, -4, -5, -7, r}, false, "music 6: the lost screen"},
    };
    return tracks;
}

// Flattens the event table into one row per take, 12 events x 3 takes = 36 rows, with sound number
// and pitch worked out here so that they cannot drift from the table's order.
const std::vector<VoiceSpec>& Voices() {
    // Three takes per event, from its base sound number; the game plays base + 0, 1 or 2.
    struct Event {
        // Bases must lie at least three apart, or two takes would share a sound number and so a
        // file name.
        int base;
        const char* event;
        // The index is the offset from base: "Engaging the enemy!" is take 1 of base 13, so it
        // becomes sound 14.
        const char* takes[3];
    };
    // The numbers are not continuous: 19 to 21 and 43 to 45 belong to no event here. Rows may be
    // added, but one put in the middle moves the pitch of every take after it, since pitch follows
    // the row order.
    static const Event events[] = {
        {10, "arrival", {"In position.", "We have arrived.", "Destination reached."}},
        {13, "attack", {"Attacking!", "Engaging the enemy!", "Open fire!"}},
        {16, "attack from far", {"Long range fire!", "Shelling from afar!", "Firing at long range!"}},
        {22, "badly damaged", {"We are badly damaged!", "Armour failing!", "We need repairs!"}},
        {25, "fire from position", {"Firing from here!", "Holding and firing!", "Shooting from position!"}},
        {28, "run", {"Full speed!", "Moving fast!", "Running!"}},
        {31, "move", {"Moving out.", "On our way.", "Understood, moving."}},
        {34, "attack close", {"Closing in!", "Machine guns!", "Close range attack!"}},
        {37, "retreat", {"Retreat!", "Falling back!", "Pulling out!"}},
        {40, "selected", {"Ready.", "Awaiting orders.", "Yes, commander?"}},
        {46, "stop", {"Stopping.", "Halt.", "Standing down."}},
        {49, "hit", {"We are hit!", "Taking fire!", "Under attack!"}},
    };
    // Filled once by a lambda that runs on the first call. It needs no capture because events is
    // static, and the rows only point at string literals, which outlive them.
    static const std::vector<VoiceSpec> voices = [] {
        std::vector<VoiceSpec> v;
        // Counts on across events and is not reset for each one, which keeps every pitch distinct.
        // It runs from 0 to 35, giving pitches 14 to 84; the step of 2 leaves room for 43 takes
        // before 14 + 2 x take passes 99.
        int take = 0;
        for (const Event& e : events)
            for (int i = 0; i < 3; ++i, ++take) v.push_back({e.base + i, e.event, e.takes[i], 14 + 2 * take});
        return v;
    }();
    return voices;
}

// Names and purposes only; the shapes are built elsewhere. WriteTanks repeats the two .x names in
// its own table, so renaming a tank file means changing both places.
const std::vector<ModelSpec>& Models() {
    static const std::vector<ModelSpec> models = {
        {"TANK1.x", "the player's tanks (camo tank, Korrod tank)"},
        {"TANK5.x", "the computer's tanks"},
        {"MilitaryBase3DS.3DS", "the player's headquarters building"},
        {"Reduced Town Center 3DS.3DS", "the computer's town centre building"},
    };
    return models;
}

// The second name must equal a name in Pictures() character for character, because
// GenerateGameMedia finds the picture to copy by comparing the two.
const std::vector<ModelTextureSpec>& ModelTextures() {
    static const std::vector<ModelTextureSpec> textures = {
        {"MilitaryBaseTextureVersion21.jpg", "military base texture version21.jpg"},
    };
    return textures;
}

// The folder is part of the name, so whoever writes the file has to make it first, as WriteVoices
// does. Numbers below 10 get a leading zero: 7 would give voice/voice_07.wav.
std::string VoiceFileName(int sound) {
    // A usual name takes 18 characters and the terminator; even the longest int fits in 32.
    char name[32];
    std::snprintf(name, sizeof name, "voice/voice_%02d.wav", sound);
    return name;
}

// Joins the tables into one list: 27 pictures, 4 models, 1 model texture, 10 sounds, 4 tracks and
// 36 voice lines, 82 names. The temporary wave file of WriteMusic is left out, as it is removed
// after encoding.
std::vector<std::string> AllFileNames() {
    std::vector<std::string> names;
    for (const PictureSpec& p : Pictures()) names.push_back(p.name);
    for (const ModelSpec& m : Models()) names.push_back(m.name);
    for (const ModelTextureSpec& t : ModelTextures()) names.push_back(t.name);
    for (const SoundSpec& s : Sounds()) names.push_back(s.name);
    for (const MusicSpec& m : MusicTracks()) names.push_back(m.name);
    for (const VoiceSpec& v : Voices()) names.push_back(VoiceFileName(v.sound));
    return names;
}

}  // namespace vantor::tools::game_media
