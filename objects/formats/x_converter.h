// The X converter: an X file (text or binary) through the X-file interface into an object
// (frames, meshes with normals, texture coordinates, vertex colours, materials and bones,
// every animation set of the file one after another on one timeline), handed over as a
// native object block. A mesh without materials is white and lit. A refused file leaves its
// reason in LastRefusal (refusals.h).
//
// Every count and index of the file is checked: faces with corners past the vertices are
// dropped, normals, coordinates, colours and influences past their arrays are passed over. A
// file without a mesh, or one the X-file interface refuses, converts to nothing.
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
// ConvertX needs the display's device, as every converter does.
bool ConvertX(const uint8_t* data, std::size_t size, std::vector<uint8_t>& block);
// Releases what the last conversion kept.
void FreeX();
// The conversion itself, without the device check (the fuzz target runs it).
bool ConvertXBytes(const uint8_t* data, std::size_t size, std::vector<uint8_t>& block);
// The same two for a load: the object handed over as its block would be read (TakeVxoObject);
// false leaves object untouched.
bool ConvertX(const uint8_t* data, std::size_t size, std::unique_ptr<model::ObjectRecord>& object);
bool ConvertXBytes(const uint8_t* data, std::size_t size, std::unique_ptr<model::ObjectRecord>& object);

}  // namespace vantor::objects::formats
