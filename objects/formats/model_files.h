// The one path from model files to objects and back: the converter chosen by the file's
// ending, native files read directly, saving in the native format, and copying an object
// through a native block.
//
// Every loader reaches its file through the media-file path (runtime/core/media_file.h): the
// name rule, the lookup and unscramble hooks once, the file read once. Errors: 105 when the
// file (for an MD3 model, its folder) is missing or its name has 260 characters or more, 106
// when a save would overwrite, 7018 when no converter takes the file or its block cannot be
// read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "objects/model/records.h"
#include "runtime/core/media_file.h"

namespace vantor::objects::formats {

// The converter contract: bytes of a model file in, a native block out; load makes the object
// that block would be read as, without the block. A model named by its folder (MD3) takes the
// path instead: convertFolder and loadFolder are set, convert and load are null.
struct ModelConverter {
    const char* name;
    bool (*matches)(const std::string& extension);
    bool (*convert)(const uint8_t* data, std::size_t size, std::vector<uint8_t>& block);
    bool (*load)(const uint8_t* data, std::size_t size, std::unique_ptr<model::ObjectRecord>& object);
    void (*free)();
    bool (*convertFolder)(const char* path, std::vector<uint8_t>& block) = nullptr;
    bool (*loadFolder)(const char* path, std::unique_ptr<model::ObjectRecord>& object) = nullptr;
};

// The text after the last "." (never the first character), at most 255 characters.
std::string FileExtension(const char* path);
// The converter whose test the extension passes, or null.
const ModelConverter* FindConverter(const std::string& extension);
// Runs the matching converter; its Free runs whether or not it converted.
bool ConvertModelFile(const std::string& extension, const uint8_t* data, std::size_t size, std::vector<uint8_t>& block);
// The same for a model named by its folder.
bool ConvertModelFolder(const std::string& extension, const char* path, std::vector<uint8_t>& block);

// Reports 105 or 7018 and gives false (out untouched) on failure; a file found but refused
// is also said through the runtime's warning, with its name and the converter's reason.
bool LoadObjectByExtension(vantor::core::MediaFile& file, std::unique_ptr<model::ObjectRecord>& out);
// Reports 106 for an existing file, kErrorObjectNotSaved when the object does not fit the
// native format or the file cannot be written whole (no file is left); restores every
// mesh's unanimated vertices first.
bool SaveObjectFile(const char* path, model::ObjectRecord& object);
// The source written to a block and read back into a new record.
bool CloneObjectRecord(const model::ObjectRecord& source, std::unique_ptr<model::ObjectRecord>& out);

}  // namespace vantor::objects::formats
