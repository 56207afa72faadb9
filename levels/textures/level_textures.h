// The level texture manager: the surface textures of a level, found by name in the
// registered packages (".tga", else ".jpg"), and the level's light maps made from its pixel
// data. Faces and shader stages refer to them by index; -1 is no texture. Textures stay
// across level loads until Clear (the level's delete), so a later level finds them again by
// name; a name no package holds is remembered and not searched again.
//
// Every texture is in the managed pool (light maps are written with LockRect), so a device
// reset, which the level library takes no part in, loses none of them.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/win32/com.h"

namespace vantor::levels::textures {

struct LevelTexture {
    std::string name;  // as requested
    vantor::platform::ComRef<IDirect3DTexture9> texture;
    uint32_t width = 0, height = 0;  // of the picture as stored
};

struct LevelLightmap {
    std::string name;  // "$Q1/2lightmap<index>"
    vantor::platform::ComRef<IDirect3DTexture9> texture;
    uint32_t width = 0, height = 0;
};

class LevelTextureManager {
public:
    // Index of a loaded texture under the name or its ".tga"/".jpg" alternatives; else -1 when
    // the name is remembered as missing (unless skipMissing), else -2.
    int32_t Find(const std::string& name, bool skipMissing) const;
    // Index of the texture of that name, loading it from the last package that holds it; -1
    // for an empty name, a name no package holds, or a picture that does not decode.
    int32_t Load(IDirect3DDevice9* device, const std::string& name);
    // A light map from packed pixels of 8, 16, 24 (red, green, blue) or 32 bits; its index, or
    // -1 (nothing counted) when the texture cannot be made.
    int32_t CreateLightmap(IDirect3DDevice9* device, const uint8_t* pixels, int width, int height, int bits);

    IDirect3DTexture9* Texture(int32_t index) const;
    IDirect3DTexture9* Lightmap(int32_t index) const;
    const std::vector<LevelTexture>& Textures() const { return textures_; }
    const std::vector<LevelLightmap>& Lightmaps() const { return lightmaps_; }
    std::size_t MissingCount() const { return missing_.size(); }
    // How many package searches Load has made (a remembered name makes none).
    std::size_t PackageSearches() const { return searches_; }
    void Clear();
    // A new level's light maps replace the last one's.
    void ClearLightmaps() { lightmaps_.clear(); }

private:
    std::vector<LevelTexture> textures_;
    std::unordered_map<std::string, int32_t> byName_;  // lower-cased name, first entry
    std::vector<LevelLightmap> lightmaps_;
    std::unordered_set<std::string> missing_;  // lower-cased
    std::size_t searches_ = 0;
};

}  // namespace vantor::levels::textures
