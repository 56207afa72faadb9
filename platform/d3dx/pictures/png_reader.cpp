// PNG files through libpng, read from memory; every colour type comes out as ARGB words.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>

#include "platform/d3dx/pictures/picture.h"

namespace vantor::d3dx {
namespace {

using platform::ByteReader;

// Decodes a PNG held in memory through libpng, first the header and then, unless only information
// is wanted, the pixels. ReadBytes feeds libpng from the byte reader, and errors raised by it, by
// libpng or by Read's own checks go through Fail to the one setjmp in Read. The result is built in
// a separate Picture and moved to the caller's at the end, so a failed read leaves that one as it
// was.
constexpr uint64_t kLongestDeflateRatio = 1032;

struct Source {
    ByteReader* in;
};

// A short read raises an error instead of returning, so libpng never goes on with a partly filled
// buffer.
void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (!source->in->Read(out, count)) png_error(png, "truncated");
}

void Warn(png_structp, png_const_charp) {}
void Fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// The size is tested first because png_sig_cmp reads eight bytes.
bool Matches(const uint8_t* data, size_t size) { return size >= 8 && png_sig_cmp(data, 0, 8) == 0; }

bool Read(ByteReader in, Picture& picture, bool infoOnly) {
    if (!Matches(in.Data(), in.Size())) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Warn);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    Source source{&in};
    // What changes after setjmp lives on the heap, so the jump leaves nothing indeterminate.
    struct Work {
        Picture result;
        std::vector<png_bytep> rows;
    };
    auto work = std::make_unique<Work>();
    Picture& result = work->result;
    std::vector<png_bytep>& rows = work->rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, ReadBytes);
    // Must come before png_read_info, which checks the sides as it reads the header.
    png_set_user_limits(png, kMaxPictureDimension, kMaxPictureDimension);
    png_set_chunk_malloc_max(png, 16u << 20);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // The limits above bound each side alone; 16384 x 16384 passes them but is refused here for
    // its pixel total.
    if (!PictureSizeAllowed(w, h)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    result.width = w;
    result.height = h;
    result.fileFormat = D3DXIFF_PNG;
    // This records what the file held; the pixels become ARGB words in every case. A tRNS chunk
    // adds alpha to grey and RGB files.
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY: result.format = transparency ? D3DFMT_A8L8 : D3DFMT_L8; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: result.format = D3DFMT_A8L8; break;
        case PNG_COLOR_TYPE_PALETTE: result.format = D3DFMT_P8; break;
        case PNG_COLOR_TYPE_RGB: result.format = transparency ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8; break;
        default: result.format = D3DFMT_A8R8G8B8; break;
    }
    // At the check below the row size is still the file's own: 1000 x 1000 in 8-bit RGB is
    // 3,000,000 bytes, so a file under 2,907 bytes is refused.
    if (!infoOnly) {
        // Deflate gives at most kLongestDeflateRatio bytes for each byte it reads, so a file
        // too small for its rows is refused before the picture is made.
        if (uint64_t(in.Size()) * kLongestDeflateRatio < uint64_t(h) * png_get_rowbytes(png, info))
            png_error(png, "data too short for the picture");
        // Turns palette entries into RGB, widens small grey depths to 8 bits and makes tRNS into
        // an alpha channel.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_bgr(png);
        // Adds an opaque fourth byte only where the expanded pixel has no alpha of its own.
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        // After the update this is the output row size. It must be exactly w words, as the row
        // pointers below are spaced that far apart.
        if (png_get_rowbytes(png, info) != size_t(w) * 4) png_error(png, "unexpected row size");
        result.pixels.resize(size_t(w) * h);
        rows.resize(h);
        for (png_uint_32 y = 0; y < h; ++y) rows[y] = reinterpret_cast<png_bytep>(result.pixels.data() + size_t(y) * w);
        png_read_image(png, rows.data());
        // Reads on to the end chunk, so a file cut off after its image data fails too.
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    picture = std::move(result);
    return true;
}

}  // namespace

const PictureReader& PngReader() {
    static const PictureReader reader{"PNG", D3DXIFF_PNG, Matches, Read};
    return reader;
}

}  // namespace vantor::d3dx
