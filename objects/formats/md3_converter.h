// The MD3 converter: a three-part MD3 character (lower body, upper body, head) as one chain
// of frames, one per surface of every part in that order, each holding a mesh of the
// surface's first animation frame and one pose frame per animation frame. The model is named
// by its folder: "models/hero.md3" reads models/hero/lower.md3, upper.md3 and head.md3.
//
// Positions, tag origins and tag turns are moved from the file's axes (z up, right-handed)
// into the model's (y up, left-handed) by exchanging y and z; the triangles keep their
// winding. The meshes draw chained, each under the matrices of the frames before it: the last
// surface frame of lower holds lower's "tag_torso" (upper sits on it) and the last of upper
// holds upper's "tag_head" (the head sits on it), every pose frame the tag of its frame (a
// part without the named tag uses its first; the head's last surface its first tag); the
// other surface frames hold the identity. The meshes are lit, with no emissive light. A
// surface's texture is the model folder, "/" and its first shader's file name, else the last
// shader file name met earlier in the same conversion.
//
// A part that is missing or refused by the part reader adds nothing; a model of which no
// part gives a surface converts to nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantor::objects::model {
struct ObjectRecord;
}  // namespace vantor::objects::model

namespace vantor::objects::formats {

// The bytes of one part file; a null part is a missing one.
struct MD3PartBytes {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
};

// The model folder of a model path: the path up to its last "." (the first character never
// counts), or empty without one.
std::string MD3ModelFolder(const char* path);

// The converter contract for a model named by its folder: the path in, a native block out;
// false leaves block empty. ConvertMD3 needs the display's device, as every converter does.
bool ConvertMD3(const char* path, std::vector<uint8_t>& block);
// Releases what the last conversion kept.
void FreeMD3();
// The conversion of the lower, upper and head parts' bytes, textures named in the folder,
// without the device check (the fuzz target and the tests run it).
bool ConvertMD3Parts(const MD3PartBytes parts[3], const std::string& folder, std::vector<uint8_t>& block);
// The same two for a load: the object handed over as its block would be read (TakeVxoObject);
// false leaves object untouched.
bool ConvertMD3(const char* path, std::unique_ptr<model::ObjectRecord>& object);
bool ConvertMD3Parts(const MD3PartBytes parts[3], const std::string& folder,
                     std::unique_ptr<model::ObjectRecord>& object);

}  // namespace vantor::objects::formats
