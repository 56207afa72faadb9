// DXT block decoding over arbitrary data: byte 0 picks DXT1..DXT5, bytes 1 and 2 the width
// and height (1..256); the rest are the blocks, cut or zero-padded to the image's size. The
// decoded image is then encoded again and must fit its block size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3d9/dxt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    namespace dxt = vantor::d3d9::dxt;
    if (size < 3) return 0;
    static const D3DFORMAT kFormats[] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
    D3DFORMAT format = kFormats[data[0] % 5];
    uint32_t width = uint32_t(data[1]) + 1, height = uint32_t(data[2]) + 1;
    std::vector<uint8_t> blocks(dxt::ImageBytes(format, width, height));
    for (std::size_t i = 0; i < blocks.size() && i + 3 < size; ++i) blocks[i] = data[i + 3];
    std::vector<uint8_t> texels(std::size_t(width) * height * 4);
    dxt::DecodeImage(format, blocks.data(), width, height, texels.data(), std::size_t(width) * 4);
    std::vector<uint8_t> again(blocks.size());
    dxt::EncodeImage(format, texels.data(), std::size_t(width) * 4, width, height, again.data());
    return 0;
}
