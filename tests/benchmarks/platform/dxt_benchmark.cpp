// DXT1 and DXT5 encoding of a 256 x 256 picture, seeded noise and a real texture (an
// OpenArena wall with alpha, read out of its package), by the device's encoder and by the
// plain encoder beside it: end points at the extremes along the principal axis only, nearest
// palette entries, the alpha block from the alpha range. The pair run in one process,
// alternating; the texture's runs are skipped where the package is not installed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "levels/zip/pk3.h"
#include "platform/d3d9/dxt.h"
#include "platform/d3dx/pictures/picture.h"

namespace {

// Must stay a multiple of 4: PlainImage steps in whole 4 x 4 blocks and has no case for a partial
// one at an edge.
constexpr uint32_t kSide = 256;
constexpr const char* kTextures = "/usr/share/games/openarena/baseoa/pak4-textures.pk3";
constexpr const char* kWall = "textures/base_wall/bluemetal1b_shiny.tga";

// The fixed seed gives the same texels on each call, so both encoders get identical input. All 32
// bits are random, alpha included.
std::vector<uint32_t> Noise() {
    std::mt19937 random(7);
    std::vector<uint32_t> texels(kSide * kSide);
    for (uint32_t& t : texels) t = random();
    return texels;
}

// The wall texture's texels, or none where the package or the member is missing.
const std::vector<uint32_t>& Wall() {
    // Read and decoded on the first call only. An empty result is kept as well, so a failed read
    // is not tried again.
    static const std::vector<uint32_t> texels = [] {
        std::vector<uint8_t> bytes;
        uint32_t size = 0;
        vantor::d3dx::Picture picture;
        // The size test matters as much as the read: PlainImage indexes the texels as kSide rows
        // of kSide.
        if (vantor::levels::zip::ReadPk3Member(kTextures, kWall, bytes, size) != 1 ||
            !vantor::d3dx::ReadPicture(bytes.data(), size, picture, false) || picture.width != kSide ||
            picture.height != kSide)
            return std::vector<uint32_t>();
        return picture.pixels;
    }();
    return texels;
}

// ---- the plain encoder ----

int Channel(uint32_t t, int c) { return int(t >> (16 - 8 * c) & 255); }

// Takes channels from 0 to 255. Adding 127 before dividing by 255 rounds to the nearest step: 128
// in red gives (3968 + 127) / 255 = 16.
uint16_t To565(const int rgb[3]) {
    return uint16_t((rgb[0] * 31 + 127) / 255 << 11 | (rgb[1] * 63 + 127) / 255 << 5 | (rgb[2] * 31 + 127) / 255);
}

// Repeats each channel's top bits in its low bits so the full range is reached: 31 becomes 248 | 7
// = 255, and 16 becomes 128 | 4 = 132.
void From565(uint16_t v, int rgb[3]) {
    const int r = v >> 11, g = v >> 5 & 63, b = v & 31;
    rgb[0] = r << 3 | r >> 2, rgb[1] = g << 2 | g >> 4, rgb[2] = b << 3 | b >> 2;
}

void PlainColour(const uint32_t in[16], uint8_t* out) {
    double mean[3] = {}, cov[3][3] = {};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) mean[c] += Channel(in[i], c) / 16.0;
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) cov[j][k] += (Channel(in[i], j) - mean[j]) * (Channel(in[i], k) - mean[k]);
    // Power iteration: multiplying by the covariance again and again turns the axis towards the
    // direction of greatest spread.
    double axis[3] = {1, 1, 1};
    for (int n = 0; n < 8; ++n) {
        double next[3], length = 0;
        for (int j = 0; j < 3; ++j) next[j] = cov[j][0] * axis[0] + cov[j][1] * axis[1] + cov[j][2] * axis[2];
        for (double v : next) length += v * v;
        // A block of one colour has zero covariance. Stopping here keeps the last axis and avoids
        // dividing by zero.
        if (length < 1e-18) break;
        for (int j = 0; j < 3; ++j) axis[j] = next[j] / std::sqrt(length);
    }
    // The end points are the two texels lying furthest apart along the axis, not points fitted
    // between texels.
    int lo = 0, hi = 0;
    double low = 1e30, high = -1e30;
    for (int i = 0; i < 16; ++i) {
        const double t = Channel(in[i], 0) * axis[0] + Channel(in[i], 1) * axis[1] + Channel(in[i], 2) * axis[2];
        if (t < low) low = t, lo = i;
        if (t > high) high = t, hi = i;
    }
    int a[3], b[3];
    for (int c = 0; c < 3; ++c) a[c] = Channel(in[hi], c), b[c] = Channel(in[lo], c);
    uint16_t c0 = To565(a), c1 = To565(b);
    // DXT1 reads c0 > c1 as four-colour mode. The swap has to come before the palette is built, or
    // the indices would refer to the wrong ends.
    if (c0 < c1) std::swap(c0, c1);
    int palette[4][3];
    From565(c0, palette[0]);
    From565(c1, palette[1]);
    for (int c = 0; c < 3; ++c) {
        // The entries at one and two thirds, rounded: ends of 255 and 0 give 511 / 3 = 170 and 256
        // / 3 = 85.
        palette[2][c] = (2 * palette[0][c] + palette[1][c] + 1) / 3;
        palette[3][c] = (palette[0][c] + 2 * palette[1][c] + 1) / 3;
    }
    uint32_t indices = 0;
    // Equal end points select DXT1's three-colour mode, where index 3 is transparent black, so the
    // indices stay 0 and each texel takes c0.
    for (int i = 0; c0 != c1 && i < 16; ++i) {
        int best = 0, bestDistance = 1 << 30;
        for (int p = 0; p < 4; ++p) {
            int d = 0;
            for (int c = 0; c < 3; ++c) d += (Channel(in[i], c) - palette[p][c]) * (Channel(in[i], c) - palette[p][c]);
            if (d < bestDistance) bestDistance = d, best = p;
        }
        // Two bits a texel, the first texel lowest. Ties go to the lower index, as the comparison
        // above is strict.
        indices |= uint32_t(best) << (2 * i);
    }
    std::memcpy(out, &c0, 2);
    std::memcpy(out + 2, &c1, 2);
    std::memcpy(out + 4, &indices, 4);
}

void PlainAlpha(const uint32_t in[16], uint8_t* out) {
    int lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i) lo = std::min(lo, int(in[i] >> 24)), hi = std::max(hi, int(in[i] >> 24));
    // The higher alpha goes first because that order selects the mode with eight interpolated
    // values.
    int palette[8] = {hi, lo};
    // Fills entries 2 to 7 in sevenths from hi towards lo: for 255 and 0, entry 2 is 1533 / 7 =
    // 219 and entry 7 is 258 / 7 = 36.
    for (int i = 1; i < 7; ++i) palette[i + 1] = ((7 - i) * hi + i * lo + 3) / 7;
    // Equal ends select the other mode, whose last two entries are fixed at 0 and 255.
    if (hi == lo) palette[6] = 0, palette[7] = 255;
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        int best = 0;
        for (int p = 1; p < 8; ++p)
            if (std::abs(int(in[i] >> 24) - palette[p]) < std::abs(int(in[i] >> 24) - palette[best])) best = p;
        // Three bits a texel make 48 in all, so the indices need a 64-bit word; the last texel
        // starts at bit 45.
        bits |= uint64_t(best) << (3 * i);
    }
    out[0] = uint8_t(hi), out[1] = uint8_t(lo);
    for (int i = 0; i < 6; ++i) out[2 + i] = uint8_t(bits >> (8 * i));
}

// Writes blocks row by row into a buffer the caller has already sized: 8 bytes a block for DXT1,
// 16 for DXT5.
void PlainImage(bool dxt5, const std::vector<uint32_t>& texels, std::vector<uint8_t>& blocks) {
    const size_t bytes = dxt5 ? 16 : 8;
    uint8_t* out = blocks.data();
    for (uint32_t by = 0; by < kSide; by += 4)
        for (uint32_t bx = 0; bx < kSide; bx += 4, out += bytes) {
            uint32_t block[16];
            for (uint32_t y = 0; y < 4; ++y) std::memcpy(&block[y * 4], &texels[(by + y) * kSide + bx], 16);
            // A DXT5 block holds its alpha half first, so the colour half starts at byte 8.
            if (dxt5) PlainAlpha(block, out);
            PlainColour(block, out + (dxt5 ? 8 : 0));
        }
}

// ---- the runs ----

enum Picture { kNoise, kWallTexture };

void Encode(benchmark::State& state, bool plain) {
    const bool dxt5 = state.range(0) == 5;
    const std::vector<uint32_t> noise = state.range(1) == kNoise ? Noise() : std::vector<uint32_t>();
    // Refers to the local noise or to Wall's static vector, so the texels are not copied.
    const std::vector<uint32_t>& texels = state.range(1) == kNoise ? noise : Wall();
    if (texels.empty()) {
        state.SkipWithError("the OpenArena textures are not installed");
        return;
    }
    const D3DFORMAT format = dxt5 ? D3DFMT_DXT5 : D3DFMT_DXT1;
    // Allocated once, before the timed loop, and overwritten by each pass.
    std::vector<uint8_t> blocks(vantor::d3d9::dxt::ImageBytes(format, kSide, kSide));
    for (auto _ : state) {
        if (plain) PlainImage(dxt5, texels, blocks);
        else
            vantor::d3d9::dxt::EncodeImage(format, reinterpret_cast<const uint8_t*>(texels.data()), kSide * 4, kSide,
                                           kSide, blocks.data());
        // Keeps the compiler from dropping the encoding, since nothing reads the blocks
        // afterwards.
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
}

void DeviceEncoder(benchmark::State& state) { Encode(state, false); }
void PlainEncoder(benchmark::State& state) { Encode(state, true); }

// Arguments: the format (1 or 5) and the picture (0 noise, 1 the wall texture).
#define VANTOR_DXT_PAIR(format, picture) \
    BENCHMARK(PlainEncoder)->Args({format, picture})->Unit(benchmark::kMillisecond); \
    BENCHMARK(DeviceEncoder)->Args({format, picture})->Unit(benchmark::kMillisecond)

// The enumerator arrives in Encode as state.range(1), the format as state.range(0).
VANTOR_DXT_PAIR(1, kNoise);
VANTOR_DXT_PAIR(5, kNoise);
VANTOR_DXT_PAIR(1, kWallTexture);
VANTOR_DXT_PAIR(5, kWallTexture);

}  // namespace
