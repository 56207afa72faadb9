// Finding and loading the textures model files name.
#include "objects/formats/mesh_textures.h"

#include <cctype>
#include <cstring>
#include <iterator>

#include "platform/d3d9/d3d9.h"
#include "runtime/core/errors.h"
#include "runtime/core/media_file.h"

namespace vantor::objects::formats {

namespace {

// These three numbers go into the texture slots' colour operation and colour arguments, so
// LoadMeshTextures is the one place that decides how a found texture is combined.
constexpr int kColourModulate = 4;
constexpr int kArgumentTexture = 2;
constexpr int kArgumentDiffuse = 0;
// The picture endings the image library reads.
constexpr const char* kTextureEndings[] = {".bmp", ".tga", ".jpg", ".png", ".dds"};

// A path over the length limit gives 0 before the library is called. A nonzero flag goes to the
// divided loader when that link is set; otherwise the plain loader is used and the flag is
// dropped. With neither link set the result is 0, the same as not found.
int Load(const vantor::core::ImageLinks& images, const std::string& path, int flag) {
    if (path.size() > vantor::core::kMaxMediaNameLength) return 0;
    if (flag && images.loadOrFindImageDivided) return images.loadOrFindImageDivided(path.c_str(), flag);
    return images.loadOrFindImage ? images.loadOrFindImage(path.c_str()) : 0;
}

IDirect3DBaseTexture9* TextureOf(const vantor::core::ImageLinks& images, int image) {
    return images.getImageTexture ? images.getImageTexture(image) : nullptr;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

}  // namespace

// For folder "m/" and name "tex\wall.bmp" the order is m/wall.bmp, m/wall.dds, tex\wall.bmp,
// wall.bmp, then the stems m/wall, tex\wall and wall with the remaining endings. The first image
// found ends the search, so reordering the attempts changes which file wins.
int FindTextureFile(const vantor::core::ImageLinks& images, const char* name, const std::string& folder, int loadFlag,
                    std::vector<std::string>* tried) {
    if (!name || !*name) return 0;
    const std::string file(name);
    std::size_t start = 0;
    for (std::size_t i = 0; i < file.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(file[i]);
        // Control characters cut the name as slashes do; bare is what follows the last of either.
        if (c == '\\' || c == '/' || c < 32) start = i + 1;
    }
    const std::string bare = file.substr(start);
    auto attempt = [&](const std::string& path) {
        // Load refuses longer paths, so they are left out of the list to keep it to paths really
        // asked for.
        if (tried && path.size() <= vantor::core::kMaxMediaNameLength) tried->push_back(path);
        return Load(images, path, loadFlag);
    };
    if (int image = attempt(folder + bare)) return image;
    // A name of four characters or fewer has only its folder path tried. The subtractions and the
    // index below rely on this return, as size() - 4 would wrap.
    if (bare.size() <= 4) return 0;
    const std::string stem = bare.substr(0, bare.size() - 4);
    if (int image = attempt(folder + stem + ".dds")) return image;
    if (int image = attempt(file)) return image;
    if (int image = attempt(bare)) return image;
    // Models often name a picture by one ending, or none, while the file beside them has
    // another: the same names with the endings the image library reads.
    const bool ended = bare[bare.size() - 4] == '.';
    // Only a dot exactly four from the end counts as an ending: "wall.jpeg" has none, so the
    // endings are added to the whole name, as in "wall.jpeg.bmp".
    const std::string ending = ended ? bare.substr(bare.size() - 4) : std::string();
    const std::string bases[] = {ended ? folder + stem : folder + bare, ended ? file.substr(0, file.size() - 4) : file,
                                 ended ? stem : bare};
    for (std::size_t b = 0; b < std::size(bases); ++b) {
        // Equal neighbours are walked once: a name without directories makes the second and third
        // bases the same, and an empty folder then makes all three the same.
        if (b > 0 && bases[b] == bases[b - 1]) continue;
        for (const char* other : kTextureEndings) {
            // Both texts are four characters long, so this prefix test is equality without case:
            // ".BMP" skips ".bmp".
            if (ended && StartsWithNoCase(ending, other)) continue;
            if (ended && b == 0 && std::strcmp(other, ".dds") == 0) continue;  // tried above
            if (int image = attempt(bases[b] + other)) return image;
        }
    }
    return 0;
}

namespace {

// A named texture not found is said, with every path tried.
int FindAndReport(const vantor::core::ImageLinks& images, const std::string& name, const std::string& folder,
                  int loadFlag) {
    std::vector<std::string> tried;
    const int image = FindTextureFile(images, name.c_str(), folder, loadFlag, &tried);
    // An empty name means no texture was asked for, so it gives 0 without a warning.
    if (image || name.empty()) return image;
    std::string text = "Texture " + name + " not found; tried:";
    for (const std::string& path : tried) text += " " + path;
    ShowRuntimeWarning(text.c_str());
    return 0;
}

}  // namespace

void LoadMeshTextures(const vantor::core::ImageLinks& images, model::MeshRecord* mesh, const std::string& folder,
                      int mode, int loadFlag, const char* prefix) {
    if (!mesh) return;
    if (mesh->multiMaterial) {
        bool replaced = false;
        // Each group gets its own texture pointer, and a failed lookup clears the one it had.
        for (model::MultiMaterialRecord& g : mesh->materialGroups) {
            const int image = FindAndReport(images, g.name, folder, loadFlag);
            g.texture = image ? TextureOf(images, image) : nullptr;
            if (image && mode == 0) g.material.Diffuse = {1, 1, 1, 1};
            // This must follow the white diffuse above: in mode 0 a group with an image ends with
            // both colours white. It also runs for groups without an image.
            if (mode != 2 && mode != 3 && mode != 5) g.material.Ambient = g.material.Diffuse;
            // The first image found replaces the mesh's whole slot list with one slot, which
            // ReleaseMeshImages later reads. If no group finds an image, the old list stays.
            if (image && !replaced) {
                replaced = true;
                mesh->textures.assign(1, model::TextureSlot{});
                mesh->textures[0].image = image;
                mesh->textures[0].colourOperation = kColourModulate;
                mesh->textures[0].colourArgument1 = kArgumentTexture;
                mesh->textureCount = 1;
            }
        }
        if (mode == 5) mesh->materialSet = 1;
        return;
    }
    for (std::size_t i = 0; i < mesh->textures.size(); ++i) {
        model::TextureSlot& slot = mesh->textures[i];
        // An empty prefix would match every name and turn the flag off for all slots, hence the
        // test of its first character.
        const int flag = prefix && *prefix && StartsWithNoCase(slot.name, prefix) ? 0 : loadFlag;
        const int image = FindAndReport(images, slot.name, folder, flag);
        slot.image = image;
        slot.texture = image ? TextureOf(images, image) : nullptr;
        // Modes 2, 3 and 4 keep the ambient colour here, while the multi-material branch keeps it
        // in modes 2, 3 and 5.
        const bool ambientFollows = mode != 2 && mode != 3 && mode != 4;
        if (image) {
            if (mode == 3) {
                slot.colourArgument1 = kArgumentTexture;
            } else if (mode == 4) {
                // In mode 4 only the first slot gets stage settings; later slots keep theirs even
                // when their image is found.
                if (i == 0) {
                    slot.colourOperation = kColourModulate;
                    slot.colourArgument1 = kArgumentTexture;
                    slot.colourArgument2 = kArgumentDiffuse;
                }
            } else if (mode != 2) {
                slot.colourOperation = kColourModulate;
                slot.colourArgument1 = kArgumentTexture;
                // The slots share one material, so a single found texture turns the diffuse of the
                // whole mesh white.
                mesh->material.Diffuse = {1, 1, 1, 1};
            }
        }
        if (ambientFollows) mesh->material.Ambient = mesh->material.Diffuse;
    }
}

// The slots keep their image numbers after deletion, so a second call for the same mesh would pass
// the same numbers to the library again.
void ReleaseMeshImages(const vantor::core::ImageLinks& images, model::MeshRecord* mesh) {
    if (!mesh || !images.deleteImage) return;
    if (mesh->multiMaterial) {
        if (!mesh->textures.empty() && mesh->textures[0].image != 0) images.deleteImage(mesh->textures[0].image);
        return;
    }
    for (const model::TextureSlot& t : mesh->textures)
        if (t.image < 0) images.deleteImage(t.image);
}

}  // namespace vantor::objects::formats
