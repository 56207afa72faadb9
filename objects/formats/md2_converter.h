// The MD2 converter: a vertex-animated MD2 model as one limb whose mesh shows the first
// animation frame and carries every frame as a pose frame with a mesh of its own (unindexed
// triangle lists with face normals); the first skin names the texture, its folders dropped and
// its ending made "bmp". No animation set is made.
//
// Refused (false): an ident other than "IDP2", a version other than 8, a skin size of 0 or
// less, a count below 0 or past its limit, no frame or no triangle, a section outside the file,
// a triangle corner past the vertices or the texture coordinates, more pose corners than
// kMaxMd2PoseCorners.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantor::objects::model {
struct ObjectRecord;
}  // namespace vantor::objects::model

namespace vantor::objects::formats {

// The converter contract: the file's bytes in, a native block out; false leaves block empty.
// ConvertMD2 needs the display's device, as every converter does.
bool ConvertMD2(const uint8_t* data, std::size_t size, std::vector<uint8_t>& block);
// Releases what the last conversion kept.
void FreeMD2();
// The conversion itself, without the device check (the fuzz target runs it).
bool ConvertMD2Bytes(const uint8_t* data, std::size_t size, std::vector<uint8_t>& block);
// The same two for a load: the object handed over as its block would be read (TakeVxoObject);
// false leaves object untouched.
bool ConvertMD2(const uint8_t* data, std::size_t size, std::unique_ptr<model::ObjectRecord>& object);
bool ConvertMD2Bytes(const uint8_t* data, std::size_t size, std::unique_ptr<model::ObjectRecord>& object);

}  // namespace vantor::objects::formats
