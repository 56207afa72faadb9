// Writes seed files for the picture reader fuzz targets: the small pictures the tests make, in
// every form each reader knows. With a reader's name (bmp, tga, png, jpeg, dds) only that
// reader's seeds are written, into the folder itself; without, each reader's go to <folder>/<reader>/.
#include <filesystem>
#include <string>

#include "platform/d3dx/pictures/picture.h"
#include "tests/platform/picture_fixtures.h"

using namespace picturetest;

// A 2 x 2 x 2 A8R8G8B8 volume, as volume textures read it.
Bytes DdsVolume() {
    Bytes d = {'D', 'D', 'S', ' '};
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) d.push_back(uint8_t(v >> (8 * k)));
    };
    for (uint32_t v : {124u, 0x801007u, 2u, 2u, 8u, 2u, 1u}) u32(v);
    for (int i = 0; i < 11; ++i) u32(0);
    for (uint32_t v : {32u, 0x41u, 0u, 32u, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u, 0x1008u, 0x200000u, 0u, 0u, 0u})
        u32(v);
    for (uint32_t t = 0; t < 8; ++t) u32(0xFF000000u | t * 0x102030u);
    return d;
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    const std::filesystem::path root = argv[1];
    const std::string only = argc == 3 ? argv[2] : "";
    int written = 0;
    auto seed = [&](const char* reader, const std::string& name, const Bytes& bytes) {
        if (!only.empty() && only != reader) return;
        const std::filesystem::path folder = only.empty() ? root / reader : root;
        std::filesystem::create_directories(folder);
        WriteFile((folder / name).string(), bytes);
        ++written;
    };
    for (int bits : {1, 4, 8, 16, 24, 32}) seed("bmp", "bmp" + std::to_string(bits), Bmp(bits));
    seed("bmp", "rle8", Bmp(8, 1));
    seed("bmp", "rle4", Bmp(4, 2));
    seed("bmp", "core", Bmp(24, 0, true));
    seed("bmp", "fields", Bmp(16, 0, false, false, true));
    for (int bits : {8, 24, 32})
        for (bool rle : {false, true}) seed("tga", "tga" + std::to_string(bits) + (rle ? "rle" : ""), Tga(bits, rle));
    seed("png", "rgba", Png(Colours(), kWidth, kHeight));
    seed("png", "grey", Png(Colours(), kWidth, kHeight, true));
    seed("jpeg", "colour", Jpeg(Colours(), kWidth, kHeight));
    seed("dds", "a8r8g8b8", Dds(false));
    seed("dds", "r5g6b5", Dds(true));
    seed("dds", "volume", DdsVolume());
    vantor::d3dx::Picture picture;
    picture.width = 8, picture.height = 8;
    picture.pixels.assign(64, 0x80FF8040);
    for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5}) {
        Bytes bytes;
        vantor::d3dx::WriteDds(picture, format, bytes);
        seed("dds", "dxt" + std::to_string((format >> 24) - '0'), bytes);
    }
    return written > 0 ? 0 : 1;
}
