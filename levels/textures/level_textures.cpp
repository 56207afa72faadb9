// Texture lookups by name and alternative endings, package searches, and light maps.
#include "levels/textures/level_textures.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "levels/textures/texture_limits.h"
#include "levels/zip/pk3.h"
#include "platform/d3dx/d3dx_image.h"

namespace vantor::levels::textures {
namespace {

// The cast to unsigned char is needed because tolower takes no negative value but -1, and a char
// above 127 may be negative.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The ending must be given in lower case, since just the tail of s is lowered. The length test
// comes first, so the start passed to substr cannot wrap below zero.
bool EndsWith(const std::string& s, const char* ending) {
    const std::size_t n = std::strlen(ending);
    return s.size() >= n && Lower(s.substr(s.size() - n)) == ending;
}

// The name and its other endings, as a face or stage may ask for one stored under another.
// Both ways: a name loaded bare is found again with an ending, and the other way round.
std::vector<std::string> Alternatives(const std::string& name) {
    // "Wall.TGA" gives "Wall.TGA", "Wall.jpg" and "Wall"; the ending is cut as four characters,
    // which both endings have.
    if (EndsWith(name, ".tga") || EndsWith(name, ".jpg")) {
        const std::string bare = name.substr(0, name.size() - 4);
        return {name, bare + (EndsWith(name, ".tga") ? ".jpg" : ".tga"), bare};
    }
    return {name, name + ".tga", name + ".jpg"};
}

// 640 gives 1024, 256 stays 256 and 0 gives 1. The loop stops at 2^31, because one more shift
// would make p zero and the loop would never end.
uint32_t PowerOfTwoAtLeast(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < (1u << 31)) p <<= 1;
    return p;
}

bool ReadFromPackage(const std::string& package, const std::string& member, std::vector<uint8_t>& bytes,
                     uint32_t& size) {
    return zip::ReadPk3Member(package.c_str(), member.c_str(), bytes, size) == 1;
}

// D3DFMT_UNKNOWN stands for a depth that is not handled, and CreateLightmap refuses it before any
// texture is made.
D3DFORMAT FormatOfDepth(int bits) {
    switch (bits) {
        case 8: return D3DFMT_L8;
        case 16: return D3DFMT_R5G6B5;
        case 24: return D3DFMT_X8R8G8B8;  // devices keep no 24-bit textures
        case 32: return D3DFMT_A8R8G8B8;
    }
    return D3DFMT_UNKNOWN;
}

}  // namespace

int32_t LevelTextureManager::Find(const std::string& name, bool skipMissing) const {
    int32_t best = -1;
    for (const std::string& alternative : Alternatives(name)) {
        auto it = byName_.find(Lower(alternative));
        // When several alternatives are loaded, the lowest index wins, so the answer is the
        // texture loaded first and does not depend on which ending is asked for.
        if (it != byName_.end() && (best < 0 || it->second < best)) best = it->second;
    }
    if (best >= 0) return best;
    if (!skipMissing) {
        for (const std::string& alternative : Alternatives(name))
            if (missing_.count(Lower(alternative))) return -1;
    }
    return -2;
}

int32_t LevelTextureManager::Load(IDirect3DDevice9* device, const std::string& name) {
    if (name.empty()) return -1;
    // Anything but -2 settles the request: an index from an earlier load, or -1 for a name
    // remembered as missing. Just -2 goes on to the packages.
    const int32_t found = Find(name, false);
    if (found != -2) return found;

    ++searches_;
    std::string first = name;
    const std::size_t slash = first.find_last_of("/\\");
    const std::string last = slash == std::string::npos ? first : first.substr(slash + 1);
    // The dot is looked for in the last path part alone, so a dot in a folder name does not count
    // as an ending: "set.1/wall" becomes "set.1/wall.tga", and the second try is "set.1/wall.jpg".
    if (last.find('.') == std::string::npos) first += ".tga";
    const std::string second = first.size() >= 4 ? first.substr(0, first.size() - 4) + ".jpg" : std::string();
    std::vector<uint8_t> bytes;
    uint32_t size = 0;
    bool read = false;
    // Later packages override earlier ones (a patch package replaces a picture); the name as
    // asked is looked for in every package before its other ending.
    const std::vector<zip::PackageEntry>& packages = zip::RegisteredPackages().packages;
    for (const std::string& wanted : {first, second}) {
        if (wanted.empty()) continue;
        // Walking backwards gives the package registered last the first say; the test of read
        // stops the walk at the first hit, before another read could clear the bytes.
        for (auto it = packages.rbegin(); it != packages.rend() && !read; ++it)
            read = ReadFromPackage(it->path, wanted, bytes, size);
        if (read) break;
    }
    if (!read) {
        missing_.insert(Lower(name));
        return -1;
    }
    // The device is tested after the search, so a name that no package holds is remembered even
    // when there is no device yet.
    if (!device) return -1;
    D3DXIMAGE_INFO info{};
    // The picture's own size is needed before the texture is made, because the rounded sides are
    // worked out from it.
    if (FAILED(D3DXGetImageInfoFromFileInMemory(bytes.data(), size, &info))) return -1;
    // Sides rounded up to powers of two whatever the device allows, so every level texture wraps alike.
    vantor::platform::ComRef<IDirect3DTexture9> texture;
    if (FAILED(D3DXCreateTextureFromFileInMemoryEx(
            device, bytes.data(), size, PowerOfTwoAtLeast(info.Width), PowerOfTwoAtLeast(info.Height), D3DX_DEFAULT, 0,
            D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, texture.Put())))
        return -1;  // not remembered: the next request searches again
    const int32_t index = static_cast<int32_t>(textures_.size());
    // The entry keeps the stored picture's size, not the rounded one: a 640 x 480 picture has a
    // 1024 x 512 texture but is listed as 640 x 480.
    textures_.push_back({name, std::move(texture), info.Width, info.Height});
    byName_.emplace(Lower(name), index);
    return index;
}

int32_t LevelTextureManager::CreateLightmap(IDirect3DDevice9* device, const uint8_t* pixels, int width, int height,
                                            int bits) {
    // The checks run before anything is created, and a light map joins the list as the last step,
    // so a failure leaves the indices without gaps.
    const D3DFORMAT format = FormatOfDepth(bits);
    if (!device || !pixels || format == D3DFMT_UNKNOWN || width <= 0 || height <= 0 || width > kMaxPixelSide ||
        height > kMaxPixelSide)
        return -1;
    vantor::platform::ComRef<IDirect3DTexture9> texture;
    if (FAILED(device->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, texture.Put(), nullptr))) return -1;
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) return -1;
    const int bytesPerPixel = bits / 8;
    for (int y = 0; y < height; ++y) {
        // Source rows are packed without padding, while texture rows lie Pitch bytes apart, so the
        // copy goes row by row. For 128 texels of 24 bits, row 2 starts at byte 2 * 128 * 3 = 768
        // of the source.
        const uint8_t* from = pixels + static_cast<std::size_t>(y) * width * bytesPerPixel;
        uint8_t* to = static_cast<uint8_t*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch;
        if (bits == 24) {
            for (int x = 0; x < width; ++x) {  // red, green, blue to the format's blue, green, red, x
                to[4 * x] = from[3 * x + 2];
                to[4 * x + 1] = from[3 * x + 1];
                to[4 * x + 2] = from[3 * x];
                to[4 * x + 3] = 0xFF;
            }
        } else {
            // In the other depths a source pixel is as wide as a texel, so the row is copied as it
            // stands.
            std::memcpy(to, from, static_cast<std::size_t>(width) * bytesPerPixel);
        }
    }
    texture->UnlockRect(0);
    const int32_t index = static_cast<int32_t>(lightmaps_.size());
    char name[32];
    std::snprintf(name, sizeof name, "$Q1/2lightmap%d", index);
    lightmaps_.push_back({name, std::move(texture), static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
    return index;
}

// An index outside the list, such as the -1 of a failed load, gives null.
IDirect3DTexture9* LevelTextureManager::Texture(int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < textures_.size() ? textures_[index].texture.Get() : nullptr;
}

IDirect3DTexture9* LevelTextureManager::Lightmap(int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < lightmaps_.size() ? lightmaps_[index].texture.Get()
                                                                             : nullptr;
}

// The name map holds positions in the texture list, so both must be emptied together. Forgetting
// the missing names lets them be searched again; the search counter runs on.
void LevelTextureManager::Clear() {
    textures_.clear();
    byName_.clear();
    lightmaps_.clear();
    missing_.clear();
}

}  // namespace vantor::levels::textures
