// The one way every loader reaches a media file. The name is checked against the one length
// rule, the media-folder lookup and the unscramble hook run once, the bytes are read once
// (through the platform's whole-file reader, at the loader's own limit) and handed to every
// step of the load, and the rescramble hook runs once when the MediaFile goes.
//
//     vantor::core::MediaFile file(name, core);
//     if (!file.NameFits() || !file.Read(kMaxPictureFileBytes)) return ReportRuntimeError(kErrorLoadFailed);
//     Decode(file.Data(), file.Size());
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/types.h"
#include "runtime/core/core_record.h"

namespace vantor::core {

// Names of more characters than this are refused, not cut: the hooks' buffer holds MAX_PATH
// bytes with the terminator.
constexpr size_t kMaxMediaNameLength = MAX_PATH - 1;

class MediaFile {
public:
    enum class Hooks { kLookupAndScramble, kLookupOnly };

    // Runs the record's lookup and (unless kLookupOnly) unscramble hooks on the name; a null
    // record runs none, a null name is the empty name. A name that does not fit runs none.
    MediaFile(const char* name, const CoreRecord* record, Hooks hooks = Hooks::kLookupAndScramble);
    // The rescramble hook, once, unless the name was refused or kLookupOnly asked.
    ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    // False when the name has more than kMaxMediaNameLength characters.
    bool NameFits() const { return fits_; }
    // The Windows name after the lookup (the media folder's copy when there is one), for a
    // loader that hands a name on (a stream, a library file).
    const char* Name() const { return name_; }
    // Its Linux path by the platform's one name rule (vantor::platform::ResolvePath).
    std::string Path() const;

    // Reads the whole file once; false when the name does not fit, the file cannot be read or
    // holds more than limit bytes. A second call reads nothing and answers as the first.
    bool Read(uint64_t limit);
    const uint8_t* Data() const { return bytes_.data(); }
    size_t Size() const { return bytes_.size(); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    char name_[MAX_PATH] = {};
    const CoreRecord* record_ = nullptr;
    bool fits_ = false;
    bool scrambled_ = false;
    bool read_ = false;
    bool readOk_ = false;
    std::vector<uint8_t> bytes_;
};

}  // namespace vantor::core
