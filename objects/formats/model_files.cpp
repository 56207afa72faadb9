// Converters by file ending, native load and save, and copies through a native block.
#include "objects/formats/model_files.h"

#include <cstdio>
#include <cstring>

#include "objects/formats/formats_limits.h"
#include "objects/formats/md2_converter.h"
#include "objects/formats/md3_converter.h"
#include "objects/formats/mdl_converter.h"
#include "objects/formats/refusals.h"
#include "objects/formats/three_ds_converter.h"
#include "objects/formats/vxo_format.h"
#include "objects/formats/x_converter.h"
#include "objects/model/mesh_data.h"
#include "objects/model/model_limits.h"
#include "platform/base/regular_file.h"
#include "platform/win32/paths.h"
#include "runtime/core/errors.h"

namespace vantor::objects::formats {

namespace {

// Only a is folded to lower case, so b must be given in lower case. Only the first n characters
// count: "MD2" and "md2x" both pass for "md2", and a caller wanting an exact match must check the
// length itself.
bool SameNoCase(const std::string& a, const char* b, std::size_t n) {
    if (a.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (x != b[i]) return false;
    }
    return true;
}

using Block = std::vector<uint8_t>;
using Object = std::unique_ptr<model::ObjectRecord>;
using ConvertBytes = bool (*)(const uint8_t*, std::size_t, Block&);
using LoadBytes = bool (*)(const uint8_t*, std::size_t, Object&);
using ConvertPath = bool (*)(const char*, Block&);
using LoadPath = bool (*)(const char*, Object&);

// FindConverter takes the first row that matches, so order matters if two tests overlap. The X
// test looks at one character, so every ending beginning with "x" goes to that row. The casts pick
// between the block and object overloads of the same converter name. A row for a folder model
// leaves both byte functions null and sets both path functions.
const ModelConverter kConverters[] = {
    {"X", [](const std::string& e) { return SameNoCase(e, "x", 1); }, ConvertBytes(ConvertX), LoadBytes(ConvertX),
     FreeX},
    {"MD2", [](const std::string& e) { return SameNoCase(e, "md2", 3); }, ConvertBytes(ConvertMD2),
     LoadBytes(ConvertMD2), FreeMD2},
    {"3DS", [](const std::string& e) { return SameNoCase(e, "3ds", 3); }, ConvertBytes(Convert3DS),
     LoadBytes(Convert3DS), Free3DS},
    {"MD3", [](const std::string& e) { return SameNoCase(e, "md3", 3); }, nullptr, nullptr, FreeMD3,
     ConvertPath(ConvertMD3), LoadPath(ConvertMD3)},
    {"MDL", [](const std::string& e) { return SameNoCase(e, "mdl", 3); }, ConvertBytes(ConvertMDL),
     LoadBytes(ConvertMDL), FreeMDL},
};

// The converter's load of the file or folder; its Free runs whether or not it loaded.
bool LoadConverted(const ModelConverter& converter, vantor::core::MediaFile& file, Object& object) {
    // The file's bytes are used only by converters without loadFolder; the caller has read them by
    // then. A folder converter gets just the name.
    const bool ok = converter.loadFolder ? converter.loadFolder(file.Name(), object)
                                         : converter.load(file.Data(), file.Size(), object);
    converter.free();
    return ok;
}

}  // namespace

// The search starts at the second character, so ".x" has no extension, while "a.b.md2" gives
// "md2". Directory separators are not looked at: "dir.v1/model" gives "v1/model". A null or empty
// path gives an empty text.
std::string FileExtension(const char* path) {
    if (!path || !*path) return {};
    const char* dot = std::strrchr(path + 1, '.');
    if (!dot) return {};
    std::string extension(dot + 1);
    if (extension.size() > 255) extension.resize(255);
    return extension;
}

// The pointer refers to the static table, so it stays valid for the whole run and must not be
// deleted.
const ModelConverter* FindConverter(const std::string& extension) {
    for (const ModelConverter& c : kConverters)
        if (c.matches(extension)) return &c;
    return nullptr;
}

// The block is emptied at the start and again after a failed conversion, so a caller never sees
// old or partial bytes. An ending whose row has no byte converter, such as "md3", gives false
// without running any converter.
bool ConvertModelFile(const std::string& extension, const uint8_t* data, std::size_t size,
                      std::vector<uint8_t>& block) {
    block.clear();
    const ModelConverter* converter = FindConverter(extension);
    if (!converter || !converter->convert) return false;
    const bool ok = converter->convert(data, size, block);
    converter->free();
    if (!ok) block.clear();
    return ok;
}

bool ConvertModelFolder(const std::string& extension, const char* path, std::vector<uint8_t>& block) {
    block.clear();
    const ModelConverter* converter = FindConverter(extension);
    if (!converter || !converter->convertFolder) return false;
    const bool ok = converter->convertFolder(path, block);
    converter->free();
    if (!ok) block.clear();
    return ok;
}

bool LoadObjectByExtension(vantor::core::MediaFile& file, std::unique_ptr<model::ObjectRecord>& out) {
    if (!file.NameFits()) {
        ReportRuntimeError(kErrorFileNotFound);
        return false;
    }
    const std::string extension = FileExtension(file.Name());
    const ModelConverter* converter = FindConverter(extension);
    // This looks at convertFolder while LoadConverted looks at loadFolder, so a row must set both
    // or neither; otherwise the file would be checked one way and loaded the other.
    const bool folderModel = converter && converter->convertFolder;
    // For a folder model only the folder's existence is tested and nothing is read here; for the
    // others Read also fetches the bytes that the parsers below use.
    const bool found = folderModel ? vantor::platform::DirectoryExists(MD3ModelFolder(file.Name()).c_str())
                                   : file.Read(kMaxObjectFileBytes);
    if (!found) {
        ReportRuntimeError(kErrorFileNotFound);
        return false;
    }
    std::unique_ptr<model::ObjectRecord> object;
    bool ok = false;
    // Native files and unknown endings run no converter that would clear the reason, so without
    // this a failure could be explained by an earlier file's refusal.
    ClearRefusal();
    // The length test makes the match exact: "vxo2" is not native and falls through to the
    // converter lookup.
    const bool native = extension.size() == 3 && SameNoCase(extension, "vxo", 3);
    if (native) {
        ok = ParseVxoBlock(file.Data(), file.Size(), object);
    } else if (converter) {
        ok = LoadConverted(*converter, file, object);
    }
    if (!ok) {
        // The number is the load's; what was refused is said with the file's name.
        std::string why = LastRefusal();
        // A converter's own reason comes first. Without one the text depends on the route taken;
        // an ending "obj" says that no converter reads files ending "obj".
        if (why.empty())
            why = native      ? "it is not a whole native object file"
                  : converter ? std::string("it could not be read as a ") + converter->name + " model"
                              : "no converter reads files ending \"" + extension + "\"";
        const std::string text = std::string("Model file ") + file.Name() + " not loaded: " + why;
        ShowRuntimeWarning(text.c_str());
        ReportRuntimeError(model::kErrorObjectNotMade);
        return false;
    }
    // The record is built in a local pointer and moved only here, so the caller's old object
    // survives every failure above.
    out = std::move(object);
    return true;
}

bool SaveObjectFile(const char* path, model::ObjectRecord& object) {
    const std::string linuxPath = vantor::platform::ResolvePathForCreate(path);
    // This early check avoids touching the object when the target exists; the exclusive open
    // further down is what actually prevents overwriting.
    if (FILE* existing = vantor::platform::OpenRegularFile(vantor::platform::ResolvePath(path), "rb")) {
        std::fclose(existing);
        ReportRuntimeError(kErrorFileExists);
        return false;
    }
    // This changes the caller's object, and the change stays even if a later step fails. It must
    // come before the block is built from that object.
    model::RestoreObjectVertices(&object);
    std::vector<uint8_t> block;
    if (!BuildVxoBlock(object, block)) {
        ReportRuntimeError(kErrorObjectNotSaved);
        return false;
    }
    // "x": never over a file that appeared meanwhile.
    FILE* f = vantor::platform::OpenRegularFile(linuxPath, "wbx");
    if (!f) {
        ReportRuntimeError(kErrorFileExists);
        return false;
    }
    const bool written = std::fwrite(block.data(), 1, block.size(), f) == block.size();
    // The stream is buffered, so a full disk may show only at fclose; its result counts as much as
    // the write count. The close is a separate statement so that it also runs after a short write.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        // The exclusive open guarantees that this call created the file, so removing it cannot
        // delete someone else's.
        std::remove(linuxPath.c_str());
        ReportRuntimeError(kErrorObjectNotSaved);
        return false;
    }
    return true;
}

// The copy holds only what the native format carries. Unlike SaveObjectFile, this does not restore
// the unanimated vertices first, and it reports no error itself; the caller has just the false
// result.
bool CloneObjectRecord(const model::ObjectRecord& source, std::unique_ptr<model::ObjectRecord>& out) {
    std::vector<uint8_t> block;
    return BuildVxoBlock(source, block) && ParseVxoBlock(block.data(), block.size(), out);
}

}  // namespace vantor::objects::formats
