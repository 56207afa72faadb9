// The reader registry, whole-file reading and the writers of every format D3DX saves.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>

#include <csetjmp>

#include "platform/d3dx/pictures/dds_format.h"
#include "platform/d3dx/pictures/picture.h"
#include "platform/win32/paths.h"

namespace vantor::d3dx {

// Sniffs picture files by their first bytes and encodes pictures to BMP, PNG, JPEG or DDS in
// memory. Reading goes from ReadPicture through the reader whose Matches accepts the bytes first,
// so the array order decides between readers. The writers fill a byte vector, which WriteWholeFile
// can then put on disk. They take width * height words from pixels, so a picture from an info-only
// read cannot be written. PNG and JPEG errors come back by longjmp to a setjmp in the writer,
// while both DDS writers build their file in PutDds.
const PictureReader* FindPictureReader(const uint8_t* data, size_t size) {
    const PictureReader* readers[] = {&BmpReader(), &PngReader(), &JpegReader(), &DdsReader(), &TgaReader()};
    for (const PictureReader* reader : readers) {
        if (reader->Matches(data, size)) return reader;
    }
    return nullptr;
}

// A reader's own checks start only after the null and size limits pass; with no matching reader
// the && stops before the call and the result is false.
bool ReadPicture(const uint8_t* data, size_t size, Picture& picture, bool infoOnly) {
    if (!data || size > kMaxPictureFileBytes) return false;
    const PictureReader* reader = FindPictureReader(data, size);
    return reader && reader->Read(platform::ByteReader(data, size), picture, infoOnly);
}

bool WriteWholeFile(const char* path, const std::vector<uint8_t>& bytes) {
    if (!path) return false;
    FILE* file = platform::OpenFile(path, "wb");
    if (!file) return false;
    // An empty vector may have a null data(), so it skips fwrite and still leaves an empty file
    // behind.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. It also flushes, so
    // a full disk may show up only here.
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

namespace {

// Low byte first whatever the machine's own order: 0x1234 goes out as 34 12. Bits above 15 are
// dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

bool WriteBmp(const Picture& picture, bool hasAlpha, std::vector<uint8_t>& out) {
    const uint32_t w = picture.width, h = picture.height, bytes = hasAlpha ? 4 : 3;
    // Rows are padded to a multiple of four bytes: five pixels of three bytes make 15, so the
    // stride is 16 and one zero follows each row.
    const uint32_t stride = (w * bytes + 3) & ~3u;
    // With alpha, the version-4 header (108 bytes): the one with an alpha mask every common
    // reader knows.
    const uint32_t headerSize = hasAlpha ? 108 : 40;
    const uint32_t offset = 14 + headerSize;
    out.clear();
    out.reserve(offset + size_t(stride) * h);
    out.push_back('B'), out.push_back('M');
    Put32(out, offset + stride * h);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, headerSize);
    Put32(out, w);
    // A positive height declares the bottom row first, which is why the pixel loop below counts y
    // down.
    Put32(out, h);
    Put16(out, 1);
    Put16(out, bytes * 8);
    // Value 3 tells readers to take the channels from the masks written below; 0 means plain B,G,R
    // without masks.
    Put32(out, hasAlpha ? 3 : 0);
    Put32(out, stride * h);
    Put32(out, 2835), Put32(out, 2835), Put32(out, 0), Put32(out, 0);
    if (hasAlpha) {
        Put32(out, 0xFF0000), Put32(out, 0xFF00), Put32(out, 0xFF), Put32(out, 0xFF000000);
        Put32(out, 0x73524742);  // colour space "sRGB": no end points or gamma follow in use
        // These 48 bytes complete the header: 40 of common fields, 16 of masks, 4 of colour space
        // and 48 of zeros make 108.
        for (int i = 0; i < 12; ++i) Put32(out, 0);
    }
    // The test comes before the decrement, so y runs from h - 1 to 0 without the unsigned value
    // wrapping inside the loop.
    for (uint32_t y = h; y-- > 0;) {
        const uint32_t* row = picture.pixels.data() + size_t(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            out.push_back(uint8_t(row[x])), out.push_back(uint8_t(row[x] >> 8)), out.push_back(uint8_t(row[x] >> 16));
            if (hasAlpha) out.push_back(uint8_t(row[x] >> 24));
        }
        for (uint32_t pad = w * bytes; pad < stride; ++pad) out.push_back(0);
    }
    return true;
}

namespace {
void PngWrite(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}
// Nothing is buffered here, but a null flush would make libpng use its own, which takes the io
// pointer for a FILE.
void PngFlush(png_structp) {}
// libpng requires that an error handler never returns, so this jumps to the setjmp in WritePng.
void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarn(png_structp, png_const_charp) {}
}  // namespace

bool WritePng(const Picture& picture, bool hasAlpha, std::vector<uint8_t>& out) {
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngWarn);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // Made before setjmp and not reassigned later, so the pointer is still good after a jump and
    // the rows are freed on return.
    auto rows = std::make_unique<std::vector<png_bytep>>(picture.height);
    // info is tested first, so setjmp is reached only with both structs made. After a jump, out
    // may hold part of a file.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, picture.width, picture.height, 8, hasAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Swaps B,G,R to the file's R,G,B as rows are written; it must be set before png_write_image.
    png_set_bgr(png);
    // ARGB words are B,G,R,A bytes: without alpha the fourth byte is a filler to strip.
    if (!hasAlpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
    // The rows point into the picture itself. The const_cast only suits the API: libpng transforms
    // its own copy of a row.
    for (uint32_t y = 0; y < picture.height; ++y)
        (*rows)[y] = reinterpret_cast<png_bytep>(
            const_cast<uint32_t*>(picture.pixels.data() + size_t(y) * picture.width));
    png_write_image(png, rows->data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

namespace {
// manager must stay the first member: info->err points at it, and JpegFail casts that pointer back
// to the whole struct to find the jump buffer.
struct JpegErrorJump {
    jpeg_error_mgr manager;
    jmp_buf jump;
};
void JpegFail(j_common_ptr info) { longjmp(reinterpret_cast<JpegErrorJump*>(info->err)->jump, 1); }
}  // namespace

bool WriteJpeg(const Picture& picture, int quality, std::vector<uint8_t>& out) {
    jpeg_compress_struct info{};
    JpegErrorJump error{};
    info.err = jpeg_std_error(&error.manager);
    // The library's default error_exit ends the process; this one turns the error into a false
    // return.
    error.manager.error_exit = JpegFail;
    // The library's buffer survives a jump because only the struct refers to it.
    struct Buffer {
        unsigned char* data = nullptr;
        unsigned long size = 0;
    };
    auto buffer = std::make_unique<Buffer>();
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer->data);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer->data, &buffer->size);
    info.image_width = picture.width;
    info.image_height = picture.height;
    // The component count and colour space must be set before jpeg_set_defaults, which chooses the
    // file's colour space from them. The X byte is ignored, so alpha is dropped, not blended.
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    // The library clamps quality to 1..100, so values outside that range do not fail.
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the row.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(
            const_cast<uint32_t*>(picture.pixels.data() + size_t(info.next_scanline) * picture.width));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // The final pointer and size are stored by jpeg_finish_compress, so the copy has to come after
    // it and before the free.
    out.assign(buffer->data, buffer->data + buffer->size);
    jpeg_destroy_compress(&info);
    std::free(buffer->data);
    return true;
}

namespace {

// The DDS header for one level of w x h in the format, then its body.
void PutDds(uint32_t w, uint32_t h, D3DFORMAT format, const uint8_t* body, size_t bodyBytes,
            std::vector<uint8_t>& out) {
    const bool blocks = dds::IsBlockFormat(format);
    uint32_t bits = 0, masks[4] = {0, 0, 0, 0};
    if (!blocks) dds::MasksOf(format, bits, masks);
    out.clear();
    for (char c : {'D', 'D', 'S', ' '}) out.push_back(uint8_t(c));
    // Counts the header without the four signature bytes: 28 bytes of fields starting here, 44 of
    // zeros, 32 of pixel format and 20 of caps make 124.
    Put32(out, 124);
    Put32(out, dds::kHeaderCaps | dds::kHeaderHeight | dds::kHeaderWidth | dds::kHeaderPixelFormat |
                   (blocks ? dds::kHeaderLinearSize : dds::kHeaderPitch));
    Put32(out, h);
    Put32(out, w);
    // Blocks give the size of the whole body, other formats the bytes of one row. w * 4 holds
    // because WriteDds lets only 32-bit uncompressed formats through.
    Put32(out, blocks ? uint32_t(bodyBytes) : w * 4);
    Put32(out, 0);  // depth
    Put32(out, 1);  // levels
    for (int i = 0; i < 11; ++i) Put32(out, 0);
    Put32(out, 32);
    if (blocks) {
        Put32(out, dds::kFourCC);
        // The D3DFORMAT values of the DXT formats are their four-character codes, so the value is
        // written as it is.
        Put32(out, format);
        for (int i = 0; i < 5; ++i) Put32(out, 0);
    } else {
        Put32(out, dds::kRgb | (masks[3] ? dds::kAlphaPixels : 0));
        Put32(out, 0);
        Put32(out, bits);
        for (uint32_t m : masks) Put32(out, m);
    }
    Put32(out, dds::kTextureCaps);
    for (int i = 0; i < 4; ++i) Put32(out, 0);
    out.insert(out.end(), body, body + bodyBytes);
}

}  // namespace

bool WriteDds(const Picture& picture, D3DFORMAT format, std::vector<uint8_t>& out) {
    const uint32_t w = picture.width, h = picture.height;
    const bool blocks = dds::IsBlockFormat(format);
    uint32_t bits = 0, masks[4] = {0, 0, 0, 0};
    if (!blocks && (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8)) return false;
    if (!blocks) dds::MasksOf(format, bits, masks);
    // bits stays 0 for block formats, whose size comes from whole blocks: 5 x 5 in DXT1 takes 2 x
    // 2 blocks of 8 bytes, 32 in all.
    const uint64_t levelBytes = dds::LevelBytes(format, bits, w, h);
    std::vector<uint8_t> body(size_t(levelBytes), 0);
    if (blocks) {
        if (!dds::EncodeBlocks(format, picture.pixels.data(), w, h, body.data())) return false;
    } else {
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            // X8 pixels get a top byte of 255, so a reader that takes it for alpha sees them
            // opaque.
            uint32_t v = picture.pixels[i] | (format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0);
            std::memcpy(&body[i * 4], &v, 4);
        }
    }
    PutDds(w, h, format, body.data(), body.size(), out);
    return true;
}

// blocks must hold at least LevelBytes for this size and format; the pointer carries no length to
// check against.
bool WriteDdsBlocks(uint32_t width, uint32_t height, D3DFORMAT format, const uint8_t* blocks,
                    std::vector<uint8_t>& out) {
    if (!dds::IsBlockFormat(format) || !blocks || !PictureSizeAllowed(width, height)) return false;
    PutDds(width, height, format, blocks, size_t(dds::LevelBytes(format, 0, width, height)), out);
    return true;
}

}  // namespace vantor::d3dx
