// The game's sounds, music and voice lines. Sounds are synthesised here and written with the
// engine's wave writer; music is synthesised the same way and encoded by lame; voice lines
// are spoken by espeak-ng. Noise comes from a generator with a fixed seed, so every run gives
// the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/game_media/src/media_list.h"

namespace vantor::tools::game_media {

// 16-bit mono samples at kSampleRate.
std::vector<int16_t> SynthesiseSound(const SoundSpec& spec, uint32_t seed);
std::vector<int16_t> SynthesiseMusic(const MusicSpec& spec, uint32_t seed);
bool WriteWave(const std::string& path, const std::vector<int16_t>& samples, std::string& error);

bool WriteSounds(const std::string& folder, std::string& error);
bool WriteMusic(const std::string& folder, std::string& error);
bool WriteVoices(const std::string& folder, std::string& error);

}  // namespace vantor::tools::game_media
