// Loading a 1024 x 1024 PNG and JPEG into a texture (one level, and with the full mip chain
// a mode-0 image load makes), beside libpng and libjpeg-turbo decoding the same bytes alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx/d3dx_image.h"
#include "tests/platform/picture_fixtures.h"

namespace {

using picturetest::Bytes;

constexpr uint32_t kSize = 1024;

// A picture with gradients and fine detail, so that both codecs have real work.
const std::vector<uint32_t>& Picture() {
    // Built on the first call and kept, so both encoders and the plain fill work from the same
    // pixels.
    static const std::vector<uint32_t> pixels = [] {
        std::vector<uint32_t> p(kSize * kSize);
        uint32_t noise = 12345;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x) {
                // The unsigned product wraps modulo 2^32, and the fixed seed gives the same
                // picture on each run.
                noise = noise * 1664525u + 1013904223u;
                // Red and green reach 1023 / 4 = 255. Blue is at most 63 + 15 = 78, so the sum
                // cannot carry into green.
                p[y * kSize + x] = 0xFF000000u | ((x / 4) << 16) | ((y / 4) << 8) | (((x ^ y) & 0x3F) + (noise >> 28));
            }
        return p;
    }();
    return pixels;
}

const Bytes& PngFile() {
    static const Bytes file = picturetest::Png(Picture(), kSize, kSize);
    return file;
}
const Bytes& JpegFile() {
    static const Bytes file = picturetest::Jpeg(Picture(), kSize, kSize);
    return file;
}

// One device serves all the texture benchmarks. A failed attempt is kept as null too, so it is not
// retried and each of them reports an error instead.
IDirect3DDevice9* Device() {
    static IDirect3DDevice9* device = [] {
        // The last argument, 0, keeps a value already set in the environment.
        setenv("VANTOR_VIDEO", "offscreen", 0);
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = 64, p.BackBufferHeight = 64, p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1, p.SwapEffect = D3DSWAPEFFECT_COPY, p.Windowed = TRUE;
        IDirect3DDevice9* made = nullptr;
        if (!d3d ||
            d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &made) != D3D_OK)
            return static_cast<IDirect3DDevice9*>(nullptr);
        return made;
    }();
    return device;
}

// Times the whole path from file bytes to a released texture. With levels at 1 only the top level
// is made; D3DX_DEFAULT asks for the full chain, 11 levels for 1024 x 1024.
void IntoTexture(benchmark::State& state, const Bytes& file, UINT levels) {
    IDirect3DDevice9* device = Device();
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        IDirect3DTexture9* texture = nullptr;
        // The NONPOW2 sizes keep the picture's own dimensions and the NONE filter rules out
        // scaling, so the load is not charged for resizing.
        if (D3DXCreateTextureFromFileInMemoryEx(device, file.data(), UINT(file.size()), D3DX_DEFAULT_NONPOW2,
                                                D3DX_DEFAULT_NONPOW2, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                D3DX_FILTER_NONE, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                &texture) != D3D_OK) {
            state.SkipWithError("load failed");
            return;
        }
        texture->Release();
    }
    // Counts the 4 MiB of top-level pixels, not the file's size or the smaller mips, so the rates
    // compare directly across formats and with the decoders alone. The 64-bit cast comes first
    // because 1024 iterations already reach 2^32 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize * kSize * 4);
}

// The device's own share: making a 1024 x 1024 texture, filling it and uploading it.
void BM_TextureFillAlone(benchmark::State& state) {
    IDirect3DDevice9* device = Device();
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        IDirect3DTexture9* texture = nullptr;
        device->CreateTexture(kSize, kSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
        D3DLOCKED_RECT locked{};
        texture->LockRect(0, &locked, nullptr, 0);
        // Copied row by row because the texture's pitch may be larger than the picture's 4096
        // bytes per row.
        for (uint32_t y = 0; y < kSize; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, Picture().data() + y * kSize,
                        kSize * 4);
        texture->UnlockRect(0);
        texture->Release();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize * kSize * 4);
}

// The file is encoded while the arguments are evaluated, before the timed loop starts; the other
// three loads do the same.
void BM_PngIntoTexture(benchmark::State& state) { IntoTexture(state, PngFile(), 1); }
void BM_PngIntoTextureWithMips(benchmark::State& state) { IntoTexture(state, PngFile(), D3DX_DEFAULT); }
void BM_JpegIntoTexture(benchmark::State& state) { IntoTexture(state, JpegFile(), 1); }
void BM_JpegIntoTextureWithMips(benchmark::State& state) { IntoTexture(state, JpegFile(), D3DX_DEFAULT); }

void BM_LibpngDecodeAlone(benchmark::State& state) {
    const Bytes& file = PngFile();
    std::vector<uint32_t> out(kSize * kSize);
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, file.data(), file.size());
        // Set between the two calls because begin_read fills in the file's own format and
        // finish_read converts to the one found here. BGRA bytes match A8R8G8B8 in little-endian
        // memory.
        image.format = PNG_FORMAT_BGRA;
        png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize * kSize * 4);
}

void BM_LibjpegDecodeAlone(benchmark::State& state) {
    const Bytes& file = JpegFile();
    std::vector<uint32_t> out(kSize * kSize);
    for (auto _ : state) {
        jpeg_decompress_struct info{};
        jpeg_error_mgr error{};
        // The error handler has to be in place before the decompressor is created, since creation
        // can already report errors through it.
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&info, TRUE);
        // Must follow jpeg_read_header, which sets a default colour space, and precede the start
        // of decoding. Four bytes per pixel make a row fit kSize elements of out exactly.
        info.out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(&info);
        // libjpeg advances output_scanline by the rows it delivers, so it both picks the target
        // row and ends the loop.
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(out.data() + size_t(info.output_scanline) * kSize);
            jpeg_read_scanlines(&info, &row, 1);
        }
        // Finishing is valid only once all rows have been read; destroying then frees the decoder,
        // which each iteration makes anew, so setup is part of the time.
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize * kSize * 4);
}

BENCHMARK(BM_TextureFillAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngDecodeAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngIntoTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngIntoTextureWithMips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegDecodeAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegIntoTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegIntoTextureWithMips)->Unit(benchmark::kMillisecond);

}  // namespace
