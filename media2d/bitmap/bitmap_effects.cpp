// Flip, mirror, fade and box blur: CPU passes over a bitmap's locked pixels.
#include <algorithm>
#include <cstring>
#include <vector>

#include "media2d/bitmap/bitmap_commands.h"
#include "media2d/bitmap/bitmap_internal.h"
#include "media2d/bitmap/bitmap_limits.h"

namespace {

using vantor::bitmap::BitmapRecord;
using vantor::bitmap::SurfaceLock;

// Edits a bitmap's pixels in place, with the CPU, while its surface is locked. Each effect hands a
// lambda to WithPixels, which finds the record, locks the surface, cuts the area and gives up the
// lock once the lambda returns. Flip and mirror move whole pixels and turn a flag in the record;
// fade and blur split pixels into channels through the shift and mask tables here, so one loop
// serves both pixel sizes.
struct Channels {
    int count;
    int shift[4];
    int mask[4];
};
// Alpha, red, green, blue of 32-bit pixels; red, green, blue of 5-6-5 ones.
constexpr Channels kChannels32{4, {24, 16, 8, 0}, {0xFF, 0xFF, 0xFF, 0xFF}};
// The fourth entries are filler: loops stop at count. A pixel of 0xF800 gives red (0xF800 >> 11) &
// 0x1F = 31 and zero for the rest.
constexpr Channels kChannels16{3, {11, 5, 0, 0}, {0x1F, 0x3F, 0x1F, 0}};

// The value starts at zero, so a two-byte pixel leaves the upper 16 bits clear for the shifts that
// follow.
DWORD ReadPixel(const BYTE* row, int x, int bytes) {
    DWORD value = 0;
    std::memcpy(&value, row + static_cast<size_t>(x) * bytes, static_cast<size_t>(bytes));
    return value;
}
void WritePixel(BYTE* row, int x, int bytes, DWORD value) {
    std::memcpy(row + static_cast<size_t>(x) * bytes, &value, static_cast<size_t>(bytes));
}

// Runs an effect over the bitmap's pixels, the area being its recorded size cut to the surface.
template <typename Effect>
void WithPixels(int bitmap, Effect&& effect) {
    BitmapRecord* record = vantor::bitmap::CheckedBitmap(bitmap);
    if (!record) return;
    SurfaceLock lock(vantor::bitmap::BitmapSurface(bitmap));
    if (!lock.ok()) return;
    const int bytes = lock.bytesPerPixel();
    // The channel tables cover two and four bytes per pixel; a surface of another size is left as
    // it is, with no error reported.
    if (bytes != 2 && bytes != 4) return;
    effect(*record, lock, std::min(record->width, lock.width()), std::min(record->height, lock.height()), bytes);
}

}  // namespace

void FlipBitmap(int bitmap) {
    WithPixels(bitmap, [](BitmapRecord& record, SurfaceLock& lock, int width, int height, int bytes) {
        std::vector<BYTE> row(static_cast<size_t>(width) * bytes);
        // Stops at the middle, or the rows would be swapped back. With height 5, rows 0 and 4 then
        // 1 and 3 change places and row 2 stays.
        for (int i = 0; i < height / 2; ++i) {
            BYTE* a = lock.Row(i);
            BYTE* b = lock.Row(height - 1 - i);
            std::memcpy(row.data(), a, row.size());
            std::memcpy(a, b, row.size());
            std::memcpy(b, row.data(), row.size());
        }
        record.flipped = 1 - record.flipped;
    });
}

void MirrorBitmap(int bitmap) {
    WithPixels(bitmap, [](BitmapRecord& record, SurfaceLock& lock, int width, int height, int bytes) {
        for (int y = 0; y < height; ++y) {
            BYTE* row = lock.Row(y);
            for (int j = 0; j < width / 2; ++j) {
                // Kept before the next write covers it. As in a flip, an odd width leaves the
                // middle column alone.
                const DWORD left = ReadPixel(row, j, bytes);
                WritePixel(row, j, bytes, ReadPixel(row, width - 1 - j, bytes));
                WritePixel(row, width - 1 - j, bytes, left);
            }
        }
        record.mirrored = 1 - record.mirrored;
    });
}

void FadeBitmap(int bitmap, int percentage) {
    WithPixels(bitmap, [percentage](BitmapRecord& record, SurfaceLock& lock, int width, int height, int bytes) {
        // Recorded even when the percentage is refused below and the pixels stay unchanged.
        record.fade = percentage;
        // The unsigned cast turns a negative percentage into a huge number, so one comparison
        // refuses both ends.
        if (static_cast<unsigned>(percentage) > static_cast<unsigned>(vantor::bitmap::kMaxFadePercent)) return;
        const float factor = static_cast<float>(percentage) / 100.0f;
        const Channels& c = bytes == 4 ? kChannels32 : kChannels16;
        const int first = bytes == 4 ? 1 : 0;  // 32-bit alpha is kept
        for (int y = 0; y < height; ++y) {
            BYTE* row = lock.Row(y);
            for (int x = 0; x < width; ++x) {
                DWORD value = ReadPixel(row, x, bytes);
                for (int k = first; k < c.count; ++k) {
                    const DWORD channel = (value >> c.shift[k]) & static_cast<DWORD>(c.mask[k]);
                    // The fraction is dropped: 31 at 50 percent gives 15. Fades build on each
                    // other, since the result replaces the pixels: 200 becomes 100, then 50.
                    const auto faded = static_cast<DWORD>(static_cast<float>(channel) * factor);
                    value = (value & ~(static_cast<DWORD>(c.mask[k]) << c.shift[k])) | faded << c.shift[k];
                }
                WritePixel(row, x, bytes, value);
            }
        }
    });
}

void BlurBitmap(int bitmap, int size) {
    if (size > vantor::bitmap::kMaxBlurSize) {
        vantor::bitmap::CheckedBitmap(bitmap);  // the number is still checked and reported
        return;
    }
    // The box holds size pixels around the centre; an even size reaches one further left and up.
    // Size 3 gives -1..1, size 4 gives -2..1, and sizes below 2 give 0..0.
    const int lo = size >= 2 ? -(size / 2) : 0;
    const int hi = size >= 2 ? lo + size - 1 : 0;
    WithPixels(bitmap, [lo, hi](BitmapRecord&, SurfaceLock& lock, int width, int height, int bytes) {
        if (lo == hi) return;  // a one-pixel box keeps every value
        const Channels& c = bytes == 4 ? kChannels32 : kChannels16;
        // Every output pixel reads the bitmap as it was before the pass.
        std::vector<DWORD> scratch(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                int sums[4] = {}, samples = 0;
                // The box is cut at the edges, so a corner pixel under size 3 averages four
                // samples in a bitmap of at least 2 by 2. The centre pixel is always inside, so
                // samples is at least 1 at the division.
                for (int v = std::max(0, y + lo); v <= std::min(height - 1, y + hi); ++v) {
                    const BYTE* row = lock.Row(v);
                    for (int u = std::max(0, x + lo); u <= std::min(width - 1, x + hi); ++u) {
                        const DWORD value = ReadPixel(row, u, bytes);
                        // Alpha is averaged along with the colours here, while a fade keeps it.
                        for (int k = 0; k < c.count; ++k)
                            sums[k] += static_cast<int>((value >> c.shift[k]) & c.mask[k]);
                        ++samples;
                    }
                }
                DWORD out = 0;
                for (int k = 0; k < c.count; ++k) out |= static_cast<DWORD>(sums[k] / samples) << c.shift[k];
                scratch[static_cast<size_t>(y) * width + x] = out;
            }
        }
        for (int y = 0; y < height; ++y) {
            BYTE* row = lock.Row(y);
            for (int x = 0; x < width; ++x) WritePixel(row, x, bytes, scratch[static_cast<size_t>(y) * width + x]);
        }
    });
}
