// DXT block decoding and a simple encoder: colour endpoints from the extremes of the block
// along its principal axis (or a diagonal of its bounding box where those would lose a
// channel), nearest-palette indices; explicit 4-bit alpha for DXT2/3, interpolated alpha
// from the block's alpha range for DXT4/5.
#include "platform/d3d9/dxt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantor::d3d9::dxt {

namespace {

struct Rgba {
    int r, g, b, a;
};

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Write16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void Write32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

Rgba Expand565(uint16_t c) {
    int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2), 255};
}

uint16_t Pack565(int r, int g, int b) {
    auto q = [](int v, int levels) { return (std::clamp(v, 0, 255) * levels + 127) / 255; };
    return static_cast<uint16_t>(q(r, 31) << 11 | q(g, 63) << 5 | q(b, 31));
}

uint32_t Pack(const Rgba& c) { return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b); }
Rgba Unpack(uint32_t t) { return {int(t >> 16 & 255), int(t >> 8 & 255), int(t & 255), int(t >> 24)}; }

// The four colours of a colour block; threeColour picks DXT1's mode with transparent black.
void Palette(uint16_t c0, uint16_t c1, bool allowThreeColour, Rgba out[4]) {
    Rgba a = Expand565(c0), b = Expand565(c1);
    out[0] = a, out[1] = b;
    if (c0 > c1 || !allowThreeColour) {
        out[2] = {(2 * a.r + b.r + 1) / 3, (2 * a.g + b.g + 1) / 3, (2 * a.b + b.b + 1) / 3, 255};
        out[3] = {(a.r + 2 * b.r + 1) / 3, (a.g + 2 * b.g + 1) / 3, (a.b + 2 * b.b + 1) / 3, 255};
    } else {
        out[2] = {(a.r + b.r + 1) / 2, (a.g + b.g + 1) / 2, (a.b + b.b + 1) / 2, 255};
        out[3] = {0, 0, 0, 0};
    }
}

void AlphaPalette(int a0, int a1, int out[8]) {
    out[0] = a0, out[1] = a1;
    if (a0 > a1) {
        for (int i = 1; i < 7; ++i) out[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    } else {
        for (int i = 1; i < 5; ++i) out[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        out[6] = 0, out[7] = 255;
    }
}

void DecodeColour(const uint8_t* block, bool allowThreeColour, Rgba texels[16]) {
    Rgba palette[4];
    Palette(Read16(block), Read16(block + 2), allowThreeColour, palette);
    uint32_t indices = Read32(block + 4);
    for (int i = 0; i < 16; ++i) texels[i] = palette[(indices >> (2 * i)) & 3];
}

int Distance(const Rgba& a, const Rgba& b) {
    int r = a.r - b.r, g = a.g - b.g, bl = a.b - b.b;
    return r * r + g * g + bl * bl;
}

// Palette indices for a pair of endpoints, with the fit's worst channel error and its sum of
// squared errors over the used texels.
constexpr int kChannelSpread = 32;  // a channel that varies this much in a block must still vary

struct Fit {
    uint16_t c0 = 0, c1 = 0;
    uint32_t indices = 0;
    int worst = 0;
    long long squared = 0;
    int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};  // of the colours the texels take

    // Keeps every channel: each spread of the texels at least half spread in the result.
    bool Keeps(const int (&sourceLow)[3], const int (&sourceHigh)[3]) const {
        for (int c = 0; c < 3; ++c)
            if (sourceHigh[c] - sourceLow[c] >= kChannelSpread && 2 * (high[c] - low[c]) < sourceHigh[c] - sourceLow[c])
                return false;
        return true;
    }
};

Fit FitEndpoints(const Rgba texels[16], const bool use[16], bool threeColour, uint16_t c0, uint16_t c1) {
    // Four-colour mode needs c0 > c1, three-colour mode c0 <= c1.
    if (threeColour ? c0 > c1 : c0 < c1) std::swap(c0, c1);
    Fit fit;
    fit.c0 = c0, fit.c1 = c1;
    Rgba palette[4];
    Palette(c0, c1, threeColour, palette);
    // With c0 == c1 in four-colour mode every texel is colour 0 (a larger c0 is impossible).
    const int choices = !threeColour && c0 == c1 ? 1 : threeColour ? 3 : 4;
    unsigned taken = 0;  // the palette entries the used texels take
    for (int i = 0; i < 16; ++i) {
        uint32_t best = 3;
        if (use[i]) {
            best = 0;
            int nearest = Distance(texels[i], palette[0]);
            for (int p = 1; p < choices; ++p)
                if (const int d = Distance(texels[i], palette[p]); d < nearest) best = uint32_t(p), nearest = d;
            const Rgba& q = palette[best];
            fit.worst = std::max(
                {fit.worst, std::abs(texels[i].r - q.r), std::abs(texels[i].g - q.g), std::abs(texels[i].b - q.b)});
            fit.squared += nearest;
            taken |= 1u << best;
        } else if (!threeColour) {
            best = 0;
        }
        if (choices > 1) fit.indices |= best << (2 * i);
    }
    for (int p = 0; p < 4; ++p) {
        if (!(taken & (1u << p))) continue;
        const int got[3] = {palette[p].r, palette[p].g, palette[p].b};
        for (int c = 0; c < 3; ++c)
            fit.low[c] = std::min(fit.low[c], got[c]), fit.high[c] = std::max(fit.high[c], got[c]);
    }
    return fit;
}

// Endpoints: the texels' extremes along their principal axis (power iteration on the
// covariance). The extremes alone can share a value in a channel that other texels leave (a
// red texel among blue and green ones): then the diagonals of their bounding box are tried
// too, and the fit with the smallest squared error among those that keep every channel
// varying wins (else the smallest worst error). `use` leaves out DXT1's transparent texels.
void EncodeColour(const Rgba texels[16], const bool use[16], bool threeColour, uint8_t* block) {
    double mean[3] = {};
    int count = 0;
    for (int i = 0; i < 16; ++i)
        if (use[i]) mean[0] += texels[i].r, mean[1] += texels[i].g, mean[2] += texels[i].b, ++count;
    Fit best;
    if (count > 0) {
        for (double& m : mean) m /= count;
        double cov[3][3] = {};
        int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
        for (int i = 0; i < 16; ++i) {
            if (!use[i]) continue;
            const int value[3] = {texels[i].r, texels[i].g, texels[i].b};
            double d[3] = {value[0] - mean[0], value[1] - mean[1], value[2] - mean[2]};
            for (int j = 0; j < 3; ++j) {
                low[j] = std::min(low[j], value[j]), high[j] = std::max(high[j], value[j]);
                for (int k = 0; k < 3; ++k) cov[j][k] += d[j] * d[k];
            }
        }
        // Start from the widest channel's column so that opposed channels do not cancel.
        int widest = 0;
        for (int j = 1; j < 3; ++j)
            if (cov[j][j] > cov[widest][widest]) widest = j;
        double axis[3] = {cov[0][widest], cov[1][widest], cov[2][widest]};
        if (cov[widest][widest] < 1e-9) axis[0] = axis[1] = axis[2] = 1;
        for (int iteration = 0; iteration < 8; ++iteration) {
            double next[3];
            for (int j = 0; j < 3; ++j) next[j] = cov[j][0] * axis[0] + cov[j][1] * axis[1] + cov[j][2] * axis[2];
            double length = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
            if (length < 1e-9) break;  // a flat block: any axis will do
            for (int j = 0; j < 3; ++j) axis[j] = next[j] / length;
        }
        int lo = -1, hi = -1;
        double loValue = 0, hiValue = 0;
        for (int i = 0; i < 16; ++i) {
            if (!use[i]) continue;
            double t = texels[i].r * axis[0] + texels[i].g * axis[1] + texels[i].b * axis[2];
            if (lo < 0 || t < loValue) lo = i, loValue = t;
            if (hi < 0 || t > hiValue) hi = i, hiValue = t;
        }
        best = FitEndpoints(texels, use, threeColour, Pack565(texels[hi].r, texels[hi].g, texels[hi].b),
                            Pack565(texels[lo].r, texels[lo].g, texels[lo].b));
        // The four diagonals of the box, red rising, green and blue rising or falling with it,
        // only where the extremes would lose a channel: most blocks keep the first fit.
        const bool search = !best.Keeps(low, high);
        for (int flip = 0; search && flip < 4; ++flip) {
            const bool fallG = flip & 1, fallB = flip & 2;
            const Fit fit = FitEndpoints(texels, use, threeColour,
                                         Pack565(high[0], fallG ? low[1] : high[1], fallB ? low[2] : high[2]),
                                         Pack565(low[0], fallG ? high[1] : low[1], fallB ? high[2] : low[2]));
            const bool keeps = fit.Keeps(low, high), bestKeeps = best.Keeps(low, high);
            if (keeps != bestKeeps
                    ? keeps
                    : (keeps ? fit.squared < best.squared
                             : fit.worst < best.worst || (fit.worst == best.worst && fit.squared < best.squared)))
                best = fit;
        }
    } else {
        best = FitEndpoints(texels, use, threeColour, 0, 0);
    }
    Write16(block, best.c0);
    Write16(block + 2, best.c1);
    Write32(block + 4, best.indices);
}

}  // namespace

bool IsBlockFormat(D3DFORMAT format) { return BlockBytes(format) != 0; }

int BlockBytes(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_DXT1: return 8;
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: return 16;
        default: return 0;
    }
}

size_t RowPitch(D3DFORMAT format, uint32_t width) { return size_t(BlockBytes(format)) * ((size_t(width) + 3) / 4); }

size_t ImageBytes(D3DFORMAT format, uint32_t width, uint32_t height) {
    return RowPitch(format, width) * ((size_t(height) + 3) / 4);
}

void DecodeBlock(D3DFORMAT format, const uint8_t* block, uint32_t out[16]) {
    Rgba texels[16];
    if (format == D3DFMT_DXT1) {
        DecodeColour(block, true, texels);
    } else {
        DecodeColour(block + 8, false, texels);
        if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
            for (int i = 0; i < 16; ++i) texels[i].a = ((block[i / 2] >> (4 * (i & 1))) & 15) * 17;
        } else {
            int palette[8];
            AlphaPalette(block[0], block[1], palette);
            uint64_t bits = 0;
            for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
            for (int i = 0; i < 16; ++i) texels[i].a = palette[(bits >> (3 * i)) & 7];
        }
    }
    for (int i = 0; i < 16; ++i) out[i] = Pack(texels[i]);
}

void EncodeBlock(D3DFORMAT format, const uint32_t in[16], uint8_t* block) {
    Rgba texels[16];
    bool use[16];
    bool transparent = false;
    for (int i = 0; i < 16; ++i) {
        texels[i] = Unpack(in[i]);
        use[i] = !(format == D3DFMT_DXT1 && texels[i].a < 128);
        transparent |= !use[i];
    }
    if (format == D3DFMT_DXT1) {
        EncodeColour(texels, use, transparent, block);
        return;
    }
    EncodeColour(texels, use, false, block + 8);
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
        std::memset(block, 0, 8);
        for (int i = 0; i < 16; ++i) block[i / 2] |= uint8_t(((texels[i].a * 15 + 127) / 255) << (4 * (i & 1)));
        return;
    }
    int lo = 255, hi = 0;
    for (const Rgba& t : texels) lo = std::min(lo, t.a), hi = std::max(hi, t.a);
    int palette[8];
    AlphaPalette(hi, lo, palette);
    int choices = hi > lo ? 8 : 6;
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        int best = 0;
        for (int p = 1; p < choices; ++p)
            if (std::abs(texels[i].a - palette[p]) < std::abs(texels[i].a - palette[best])) best = p;
        bits |= uint64_t(best) << (3 * i);
    }
    block[0] = uint8_t(hi), block[1] = uint8_t(lo);
    for (int i = 0; i < 6; ++i) block[2 + i] = uint8_t(bits >> (8 * i));
}

void DecodeImage(D3DFORMAT format, const uint8_t* blocks, uint32_t width, uint32_t height, uint8_t* texels,
                 size_t pitch) {
    size_t blockBytes = size_t(BlockBytes(format));
    if (!blockBytes) return;
    size_t rowPitch = RowPitch(format, width);
    for (uint32_t by = 0; by < height; by += 4) {
        const uint8_t* row = blocks + (by / 4) * rowPitch;
        for (uint32_t bx = 0; bx < width; bx += 4) {
            uint32_t decoded[16];
            DecodeBlock(format, row + (bx / 4) * blockBytes, decoded);
            for (uint32_t y = 0; y < 4 && by + y < height; ++y)
                for (uint32_t x = 0; x < 4 && bx + x < width; ++x)
                    std::memcpy(texels + (by + y) * pitch + (bx + x) * 4, &decoded[y * 4 + x], 4);
        }
    }
}

void EncodeImage(D3DFORMAT format, const uint8_t* texels, size_t pitch, uint32_t width, uint32_t height,
                 uint8_t* blocks) {
    size_t blockBytes = size_t(BlockBytes(format));
    if (!blockBytes || width == 0 || height == 0) return;
    size_t rowPitch = RowPitch(format, width);
    for (uint32_t by = 0; by < height; by += 4) {
        for (uint32_t bx = 0; bx < width; bx += 4) {
            uint32_t block[16];
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x) {
                    uint32_t sx = std::min(bx + x, width - 1), sy = std::min(by + y, height - 1);
                    std::memcpy(&block[y * 4 + x], texels + sy * pitch + sx * 4, 4);
                }
            EncodeBlock(format, block, blocks + (by / 4) * rowPitch + (bx / 4) * blockBytes);
        }
    }
}

}  // namespace vantor::d3d9::dxt
