// The generator's files: every name the game loads, nothing else, the same bytes on every
// run, pictures that decode to their own colours, sounds of their own pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "media2d/sound/wave_file.h"
#include "platform/d3d9/device_hooks.h"
#include "platform/d3dx/pictures/picture.h"
#include "tests/game_media/game_media_test_support.h"
#include "tests/support/test_folder.h"
#include "tools/game_media/src/generator.h"
#include "tools/game_media/src/media_list.h"
#include "tools/game_media/src/pictures.h"

namespace game_media_test {
namespace {

namespace gm = vantor::tools::game_media;

// The names the game loads, byte for byte.
const char* const kGameFiles[] = {
    "splash/korrod.png",
    "splash/korrod_hover.png",
    "splash/sylvane.png",
    "splash/sylvane_hover.png",
    "pointer_sprite.png",
    "gui.png",
    "NEW Military Base Button PNG.png",
    "NEW Military Base Pressed Button PNG.png",
    "NEW Oil Rig Button PNG.png",
    "NEW Oil Rig Pressed Button PNG.png",
    "NEW Camo Tank Button PNG.png",
    "NEW Camo Tank Pressed Button PNG.png",
    "NEW Korrod Tank Button PNG.png",
    "NEW Korrod Tank Pressed Button PNG.png",
    "NEW Town Center Button PNG.png",
    "NEW Town Center Pressed Button PNG.png",
    "NEW Mine Button PNG.png",
    "NEW Mine Pressed Button PNG.png",
    "NEW Red Dragon Button PNG.png",
    "NEW Red Dragon Pressed Button PNG.png",
    "NEW Gold Dragon Button PNG.png",
    "NEW Gold Dragon Pressed Button PNG.png",
    "money.png",
    "road.bmp",
    "ground.jpg",
    "military base texture version21.jpg",
    "TownCenterTextureVersion21.jpg",
    "MilitaryBaseTextureVersion21.jpg",  // named by the headquarters model
    "TANK1.x",
    "TANK5.x",
    "MilitaryBase3DS.3DS",
    "Reduced Town Center 3DS.3DS",
    "Gun 2.wav",
    "Cannon.wav",
    "Boom 2.wav",
    "subm1.wav",
    "subm2.wav",
    "subm3.wav",
    "subm4.wav",
    "Press2.wav",
    "Ding2.wav",
    "Jet Flyby 2.wav",
    "Death Music.mp3",
    "Title Music.mp3",
    "Idle Music.mp3",
    "Combat Music.mp3",
};

// The sound numbers of the voice events, three takes from each base.
const int kVoiceBases[] = {10, 13, 16, 22, 25, 28, 31, 34, 37, 40, 46, 49};

// Names come back relative to the folder, so two folders can be compared directly, and the set
// makes the order of the directory walk irrelevant. Subfolders show up through their files: an
// empty one leaves no trace here.
std::set<std::string> FilesUnder(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) names.insert(std::filesystem::relative(entry.path(), folder).string());
    return names;
}

// Three lists have to agree: the names written out above plus the voice takes, the generator's own
// list, and what lies on disk. Each voice base stands for three consecutive numbers, so base 10
// adds takes 10, 11 and 12, and the twelve bases add 36 names.
TEST(GameMediaFiles, TheFolderHoldsEveryFileTheGameLoadsAndNothingElse) {
    std::set<std::string> expected(std::begin(kGameFiles), std::end(kGameFiles));
    for (int base : kVoiceBases)
        for (int take = 0; take < 3; ++take) expected.insert(gm::VoiceFileName(base + take));
    EXPECT_EQ(gm::VoiceFileName(10), "voice/voice_10.wav");
    const std::vector<std::string> listed = gm::AllFileNames();
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
    // The set comparison above hides a repeated name, so the plain list's length is compared as
    // well.
    EXPECT_EQ(listed.size(), expected.size()) << "a name is listed twice";
    EXPECT_EQ(FilesUnder(BuiltFolder()), expected);
    // ReadAll gives an empty vector both for a file of no length and for one that cannot be
    // opened, so either fails here.
    for (const std::string& name : expected) EXPECT_FALSE(ReadAll(Built(name)).empty()) << name;
}

TEST(GameMediaFiles, TwoRunsWriteTheSameBytes) {
    vantor::testing::TestFolder first("game_media_first"), second("game_media_second");
    ASSERT_TRUE(first.ok() && second.ok());
    std::string error;
    ASSERT_TRUE(gm::GenerateGameMedia(first.path(), error)) << error;
    ASSERT_TRUE(gm::GenerateGameMedia(second.path(), error)) << error;
    const std::set<std::string> names = FilesUnder(first.path());
    ASSERT_EQ(names, FilesUnder(second.path()));
    // Without this count, two runs that both wrote nothing would agree and the loop below would
    // pass without comparing a byte.
    ASSERT_EQ(names.size(), gm::AllFileNames().size());
    for (const std::string& name : names) {
        const std::vector<uint8_t> bytes = ReadAll(first.File(name));
        EXPECT_EQ(bytes, ReadAll(second.File(name))) << name;
        // The third copy ties the build's folder to the generator linked into this test: media
        // left over from a different generator fails here, even when both fresh runs agree.
        EXPECT_EQ(bytes, ReadAll(Built(name))) << name << " differs from the build's";
    }
}

TEST(GameMediaFiles, AFolderThatCannotBeMadeIsReported) {
    vantor::testing::TestFolder folder("game_media_blocked");
    ASSERT_TRUE(folder.ok());
    // A regular file stands where a parent folder would be needed, so the folder below it cannot
    // be created, whatever rights the test runs with.
    const std::string file = folder.Write("taken", {1});
    std::string error;
    EXPECT_FALSE(gm::GenerateGameMedia(file + "/media", error));
    EXPECT_NE(error.find("taken"), std::string::npos) << error;
}

using vantor::testing::ChannelDistance;

// The pixel at each probe point is checked against the table, then kept, so that the pairwise
// comparison at the end works on decoded colours and not on the table's values.
TEST(GameMediaFiles, EveryPictureDecodesToItsSizeAndOwnColourAndNoTwoAreAlike) {
    std::vector<uint32_t> probes;
    for (const gm::PictureSpec& spec : gm::Pictures()) {
        const std::vector<uint8_t> bytes = ReadAll(Built(spec.name));
        vantor::d3dx::Picture picture;
        ASSERT_TRUE(vantor::d3dx::ReadPicture(bytes.data(), bytes.size(), picture, false)) << spec.name;
        EXPECT_EQ(int(picture.width), spec.width) << spec.name;
        EXPECT_EQ(int(picture.height), spec.height) << spec.name;
        const gm::Point p = gm::ProbePoint(spec);
        // The mask drops alpha, because the table's colour is a plain 0xRRGGBB value.
        const uint32_t probe = picture.At(p.x, p.y) & 0xFFFFFF;
        // JPEG is lossy, so its colours may drift a little; the other formats must give the exact
        // value.
        const int tolerance = spec.file == gm::PictureFile::Jpeg ? 6 : 0;
        EXPECT_LE(ChannelDistance(probe, spec.colour), tolerance) << spec.name;
        // Labels and frames are drawn: the picture is not one flat field.
        EXPECT_NE(std::count(picture.pixels.begin(), picture.pixels.end(), picture.pixels[0]),
                  std::ptrdiff_t(picture.pixels.size()))
            << spec.name;
        probes.push_back(probe);
    }
    // Starting b after a compares each pair once and no picture with itself. The probes were
    // pushed in table order, so the same index finds the name for the message.
    for (size_t a = 0; a < probes.size(); ++a)
        for (size_t b = a + 1; b < probes.size(); ++b)
            EXPECT_GE(ChannelDistance(probes[a], probes[b]), 24)
                << gm::Pictures()[a].name << " and " << gm::Pictures()[b].name << " look alike";
}

// PNG files are never colour-keyed, so what is not the arrow must be clear in the file itself.
TEST(GameMediaFiles, ThePointerIsClearAroundItsArrow) {
    // The pointer is found by its style, so the table must hold such an entry. It is kept as a
    // reference because the last loop recognises it by address, which needs Pictures() to hand out
    // the same table on each call.
    const gm::PictureSpec& pointer = *std::find_if(
        gm::Pictures().begin(), gm::Pictures().end(),
        [](const gm::PictureSpec& s) { return s.style == gm::PictureStyle::Pointer; });
    const std::vector<uint8_t> bytes = ReadAll(Built(pointer.name));
    vantor::d3dx::Picture picture;
    ASSERT_TRUE(vantor::d3dx::ReadPicture(bytes.data(), bytes.size(), picture, false));
    EXPECT_EQ(picture.At(0, 0), 0xFFFFFFFFu) << "the tip is drawn, opaque";
    // The top byte is alpha. The colour beneath a clear pixel does not matter, so it is shifted
    // away.
    EXPECT_EQ(picture.At(pointer.width - 1, 0) >> 24, 0u) << "beside the arrow is clear";
    EXPECT_EQ(picture.At(pointer.width - 1, pointer.height - 1) >> 24, 0u);
    // Every other picture is opaque.
    for (const gm::PictureSpec& spec : gm::Pictures()) EXPECT_EQ(gm::HasAlpha(spec), &spec == &pointer) << spec.name;
}

// Samples of a generated WAV, read by the engine's wave reader.
std::vector<int16_t> Samples(const std::string& path, WAVEFORMATEX& format) {
    const std::vector<uint8_t> bytes = ReadAll(path);
    vantor::sound::WaveFile wave;
    // Failure is reported as an empty vector, which callers must test first; format is left as
    // they set it in that case.
    if (FAILED(wave.OpenBytes(bytes.data(), bytes.size())) || !wave.format) return {};
    format = *wave.format;
    // The data size is in bytes and a sample takes two, so 2000 bytes give 1000 samples. After the
    // read, the vector is cut to what really arrived.
    std::vector<int16_t> samples(wave.DataSize() / 2);
    DWORD read = 0;
    if (FAILED(wave.Read(reinterpret_cast<BYTE*>(samples.data()), wave.DataSize(), &read))) return {};
    samples.resize(read / 2);
    return samples;
}

// Energy of the signal at one frequency (Goertzel).
double EnergyAt(const std::vector<int16_t>& samples, double frequency, double rate) {
    // The filter is tuned by this one factor. At a quarter of the sample rate the cosine is 0, and
    // the samples 1, 0, -1, 0 end with s1 = 0 and s2 = -2: an energy of 4. At frequency 0 the
    // factor is 2, and the same samples give 0.
    const double k = 2 * std::cos(2 * 3.14159265358979323846 * frequency / rate);
    double s1 = 0, s2 = 0;
    for (int16_t x : samples) {
        const double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // This is the squared magnitude, not divided by the length, so results compare fairly only
    // between frequencies of the same samples.
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

TEST(GameMediaFiles, EverySoundIsMonoPcmAndLoudestAtItsOwnPitch) {
    for (const gm::SoundSpec& spec : gm::Sounds()) {
        WAVEFORMATEX format{};
        const std::vector<int16_t> samples = Samples(Built(spec.name), format);
        ASSERT_FALSE(samples.empty()) << spec.name;
        EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(format.nChannels, 1);
        EXPECT_EQ(int(format.nSamplesPerSec), gm::kSampleRate);
        EXPECT_NEAR(double(samples.size()) / gm::kSampleRate, spec.seconds, 0.01) << spec.name;
        const double own = EnergyAt(samples, spec.pitch, gm::kSampleRate);
        for (const gm::SoundSpec& other : gm::Sounds()) {
            // Sounds that share a pitch cannot be told apart this way, and this also skips the
            // sound itself.
            if (other.pitch == spec.pitch) continue;
            // Energy goes with the square of amplitude, so a factor of 4 means the sound's own
            // pitch is more than twice as strong as the other.
            EXPECT_GT(own, 4 * EnergyAt(samples, other.pitch, gm::kSampleRate))
                << spec.name << " sounds like " << other.pitch << " Hz";
        }
    }
}

// Keeps bytes not seen before; false for a repeat.
bool IsNew(std::vector<std::vector<uint8_t>>& seen, const std::vector<uint8_t>& bytes) {
    if (std::find(seen.begin(), seen.end(), bytes) != seen.end()) return false;
    seen.push_back(bytes);
    return true;
}

TEST(GameMediaFiles, EveryVoiceTakeIsAShortSpokenLineOfItsOwn) {
    std::vector<std::vector<uint8_t>> seen;
    std::set<int> pitches;
    for (const gm::VoiceSpec& voice : gm::Voices()) {
        WAVEFORMATEX format{};
        const std::vector<int16_t> samples = Samples(Built(gm::VoiceFileName(voice.sound)), format);
        ASSERT_FALSE(samples.empty()) << voice.text;
        EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
        // The length uses the rate in the file's own header, as voices are not held to kSampleRate
        // here.
        const double seconds = double(samples.size()) / format.nSamplesPerSec;
        EXPECT_GT(seconds, 0.3) << voice.text;
        EXPECT_LT(seconds, 3.0) << voice.text;
        int loudest = 0;
        // Widening to int first lets the lowest sample, -32768, become 32768, which a 16-bit value
        // cannot hold.
        for (int16_t s : samples) loudest = std::max(loudest, std::abs(int(s)));
        EXPECT_GT(loudest, 4000) << voice.text << " is silent";
        EXPECT_TRUE(IsNew(seen, ReadAll(Built(gm::VoiceFileName(voice.sound))))) << voice.text;
        // The insert reports false for a pitch that an earlier voice already has.
        EXPECT_TRUE(pitches.insert(voice.pitch).second) << voice.text;
    }
    // Twelve bases with three takes each make 36. Repeated files are not added to the list, so one
    // duplicate would bring the number down as well.
    EXPECT_EQ(seen.size(), 36u);
}

TEST(GameMediaFiles, TheMusicTracksAreShortAndDistinct) {
    std::vector<std::vector<uint8_t>> seen;
    for (const gm::MusicSpec& track : gm::MusicTracks()) {
        const std::vector<uint8_t> bytes = ReadAll(Built(track.name));
        // Stops the test before the first two bytes are read from a file too short to have them.
        // An MPEG frame starts with eleven set bits: 0xFF, then a byte such as 0xFB, whose top
        // three bits give 0xE0 under the mask.
        ASSERT_GT(bytes.size(), 4u) << track.name;
        // An MPEG audio frame (or an ID3 tag) at the start.
        EXPECT_TRUE((bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0) || (bytes[0] == 'I' && bytes[1] == 'D'))
            << track.name;
        EXPECT_LT(bytes.size(), 100u * 1024) << track.name << " is long: tests and CI load it";
        EXPECT_TRUE(IsNew(seen, bytes)) << track.name;
    }
}

}  // namespace
}  // namespace game_media_test
