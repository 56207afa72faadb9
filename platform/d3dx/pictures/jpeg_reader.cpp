// JPEG files through libjpeg-turbo, decoded straight into B,G,R,A bytes (ARGB words).
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <memory>

#include "platform/d3dx/pictures/picture.h"

namespace vantor::d3dx {
namespace {

using platform::ByteReader;

struct ErrorJump {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void Fail(j_common_ptr info) { longjmp(reinterpret_cast<ErrorJump*>(info->err)->jump, 1); }
void Quiet(j_common_ptr) {}
// A stream that ends early is refused rather than padded with grey: the data running out,
// or an end marker (or another marker) arriving before the coded data is whole, which a
// file cut short and closed with its end marker gives.
void Warning(j_common_ptr info, int level) {
    if (level >= 0) return;
    const int code = info->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC) Fail(info);
}

bool Matches(const uint8_t* data, size_t size) {
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool Read(ByteReader in, Picture& picture, bool infoOnly) {
    if (!Matches(in.Data(), in.Size())) return false;
    jpeg_decompress_struct info{};
    ErrorJump error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = Fail;
    error.manager.output_message = Quiet;
    error.manager.emit_message = Warning;
    // What changes after setjmp lives on the heap, so the jump leaves nothing indeterminate.
    auto work = std::make_unique<Picture>();
    Picture& result = *work;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = 512l << 20;
    jpeg_mem_src(&info, in.Data(), static_cast<unsigned long>(in.Size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || !PictureSizeAllowed(info.image_width, info.image_height) ||
        (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    result.width = info.image_width;
    result.height = info.image_height;
    result.fileFormat = D3DXIFF_JPG;
    result.format = info.num_components == 1 ? D3DFMT_L8 : D3DFMT_X8R8G8B8;
    if (!infoOnly) {
        // Each block of the first component costs at least one bit of coded data, so a file
        // too small for its blocks is refused before the picture (or the decoder's store) is made.
        if (uint64_t(in.Size()) * 8 < uint64_t(info.comp_info[0].width_in_blocks) * info.comp_info[0].height_in_blocks)
            Fail(reinterpret_cast<j_common_ptr>(&info));
        info.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&info);
        if (info.output_width != result.width || info.output_height != result.height || info.output_components != 4)
            Fail(reinterpret_cast<j_common_ptr>(&info));
        result.pixels.resize(size_t(result.width) * result.height);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(result.pixels.data() +
                                                      size_t(info.output_scanline) * result.width);
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        // Alpha is whatever the converter wrote: make every pixel opaque.
        for (uint32_t& p : result.pixels) p |= 0xFF000000u;
    }
    jpeg_destroy_decompress(&info);
    picture = std::move(result);
    return true;
}

}  // namespace

const PictureReader& JpegReader() {
    static const PictureReader reader{"JPEG", D3DXIFF_JPG, Matches, Read};
    return reader;
}

}  // namespace vantor::d3dx
