// The 3DS converter: a 3DS file's chunk tree (meshes with mapping coordinates and material
// groups, materials with texture names, the keyframer's node hierarchy and tracks) written as
// X text and read back through the X converter, handed over as a native object block.
//
// The file is read twice: the keyframer first (node parents and pivots), then the editor, whose
// objects become frames nested as the keyframer's parents say, each mesh in its object's space
// under a frame matrix relative to its parent. The text goes to a private folder of its own
// for each conversion and is deleted before the conversion returns.
//
// Refused (false, nothing loaded): a file not starting with the main chunk, a chunk running
// past its parent or the file, a payload shorter than its fields, more nodes, frames or
// nesting than the limits, a name beyond 255 characters, a face corner past the vertices, a
// mapping list shorter than the vertices, a text beyond its limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vantor::objects::model {
struct ObjectRecord;
}  // namespace vantor::objects::model

namespace vantor::objects::formats {

// The converter contract: the file's bytes in, a native block out; false leaves block empty.
// Convert3DS needs the display's device, as every converter does.
bool Convert3DS(const uint8_t* data, std::size_t size, std::vector<uint8_t>& block);
// Releases what the last conversion kept.
void Free3DS();
// The conversion without the device check: the text through its file and the X converter.
bool Convert3DSBytes(const uint8_t* data, std::size_t size, std::vector<uint8_t>& block);
// The same two for a load: the object handed over as its block would be read (TakeVxoObject);
// false leaves object untouched.
bool Convert3DS(const uint8_t* data, std::size_t size, std::unique_ptr<model::ObjectRecord>& object);
bool Convert3DSBytes(const uint8_t* data, std::size_t size, std::unique_ptr<model::ObjectRecord>& object);
// The X text alone; false (text empty) when the file is refused.
bool Convert3DSToXText(const uint8_t* data, std::size_t size, std::string& text);

// The trace of the chunks met while reading goes to this stream (standard output until
// changed; null for none).
void Set3DSTrace(FILE* stream);

}  // namespace vantor::objects::formats
