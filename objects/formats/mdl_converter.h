// The MDL converter: a bone-animated studio model ("IDST", version 10) as a chain of frames,
// one per triangle strip or fan of the first model of the first body part, each a mesh of its
// own with the model's bones. The first sequence is sampled every 0.1 frame into rows of bone
// matrices (3 x 4 rows in the first twelve floats) that a sampled track applies to the
// vertices, by each vertex's bone; the vertices keep their bone-space positions as backup.
//
// Every skin is resampled to a power-of-two picture of at most 256 x 256 and written as a BMP
// file into the private temporary folder (MDLSkinFolder), named by the last component of its
// texture name; the texture slots hold those names. A mesh whose skin reference names no
// texture gets no texture and zero texture coordinates.
//
// Refused (false): another signature or version (sequence groups "IDSQ", the MDL3/5/7
// families), a table or record outside the file, more bones, strips, strip vertices or
// textures than the limits, a bone whose parent is not an earlier bone, a strip vertex past
// the model's vertices or with a bone past the bones, a skin of no pixels or sides past the
// limit, no sequence, body part, model or strip, an animation run of no values or frames.
// Samples past kMaxMDLSamples are not taken.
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

// The converter contract: the file's bytes in, a native block out; false leaves block empty.
// ConvertMDL needs the display's device, as every converter does; it writes the skins.
bool ConvertMDL(const uint8_t* data, std::size_t size, std::vector<uint8_t>& block);
// Releases what the last conversion kept.
void FreeMDL();
// The conversion without the device: nothing is written (the fuzz target runs it).
bool ConvertMDLBytes(const uint8_t* data, std::size_t size, std::vector<uint8_t>& block);
// The same two for a load: the object handed over as its block would be read (TakeVxoObject);
// false leaves object untouched.
bool ConvertMDL(const uint8_t* data, std::size_t size, std::unique_ptr<model::ObjectRecord>& object);
bool ConvertMDLBytes(const uint8_t* data, std::size_t size, std::unique_ptr<model::ObjectRecord>& object);

// The folder the skins are written to, ending with "/"; empty when the private temporary
// folder cannot be had.
std::string MDLSkinFolder();
// A texture name reduced to a file name that stays inside a folder: its last component after
// any "/", "\" or drive; a name of nothing, "." or ".." becomes "skin<number>.bmp".
std::string MDLSkinFileName(const std::string& name, int number);

// A skin resampled as the converter writes it: ARGB texels, row by row.
struct MDLSkinPicture {
    std::string name;
    int width = 0, height = 0;
    std::vector<uint32_t> texels;
};
// The skins of a file as they would be written; false when the file is refused.
bool ReadMDLSkins(const uint8_t* data, std::size_t size, std::vector<MDLSkinPicture>& skins);

}  // namespace vantor::objects::formats
