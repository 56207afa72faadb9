// Reading a data object's bytes, shared by every reader of X data objects.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/byte_reader.h"
#include "platform/d3dxof/dxfile.h"

namespace vantor::platform::xfile {

// A bounded reader over the object's data; a failed reader when it has none.
vantor::platform::ByteReader DataOf(IDirectXFileData* data);

// A face list (count, then per face its corner count and corners) as triangle fans: three
// corners per triangle and, when asked, the face each triangle came from. Faces of fewer than
// three corners are skipped; false when the list runs past the data.
bool ReadFaces(vantor::platform::ByteReader& in, std::vector<uint32_t>& corners,
               std::vector<uint32_t>* faceOfTriangle = nullptr);

}  // namespace vantor::platform::xfile
