// Mesh textures named by model files: the file is looked for next to the model (also as a
// ".dds" copy), as named, and in the current folder, then under those names with the other
// picture endings the image library reads; it is loaded through the image library (an image
// already loaded under that name is reused), and the stage operations and material colours of
// a textured mesh are set by the texture mode. Textures that are not found leave their slot
// without image and texture, store no error and are said through the runtime's warning,
// naming every path tried.
#pragma once

#include <string>
#include <vector>

#include "objects/model/records.h"
#include "runtime/core/image_links.h"

namespace vantor::objects::formats {

// The image of the first attempt that finds one, or 0. An attempt whose path would have 260
// characters or more is skipped, not cut.
// The paths tried are added to tried when given.
int FindTextureFile(const vantor::core::ImageLinks& images, const char* name, const std::string& folder, int loadFlag,
                    std::vector<std::string>* tried = nullptr);
// Modes 0, 2, 3, 4, 5; a slot whose name begins with the prefix (any case) loads with flag 0.
void LoadMeshTextures(const vantor::core::ImageLinks& images, model::MeshRecord* mesh, const std::string& folder,
                      int mode, int loadFlag, const char* prefix = nullptr);
// The images the object library made for the mesh (negative numbers) are deleted.
void ReleaseMeshImages(const vantor::core::ImageLinks& images, model::MeshRecord* mesh);

}  // namespace vantor::objects::formats
