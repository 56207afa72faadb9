/*
 * Prepares a media name through the record's hooks and reads its bytes at most once. The record is
 * kept by pointer for the destructor's rescramble hook, so it must outlive the object.
 */
#include "runtime/core/media_file.h"

#include <cstring>

#include "platform/base/regular_file.h"
#include "platform/win32/paths.h"

namespace vantor::core {

MediaFile::MediaFile(const char* name, const CoreRecord* record, Hooks hooks) : record_(record) {
    const char* given = name ? name : "";
    const size_t length = std::strlen(given);
    // With MAX_PATH at 260, 259 characters fit with their terminator and 260 are refused.
    fits_ = length <= kMaxMediaNameLength;
    if (!fits_) return;
    std::memcpy(name_, given, length + 1);
    if (!record_) return;
    if (record_->mediaLookup) record_->mediaLookup(name_);
    if (hooks == Hooks::kLookupOnly) return;
    scrambled_ = true;
    if (record_->mediaUnscramble) record_->mediaUnscramble(name_);
}

MediaFile::~MediaFile() {
    if (scrambled_ && record_->mediaRescramble) record_->mediaRescramble(name_);
}

std::string MediaFile::Path() const { return vantor::platform::ResolvePath(name_); }

bool MediaFile::Read(uint64_t limit) {
    if (read_) return readOk_;
    // Set before the attempt, so a failed read is not tried again.
    read_ = true;
    const size_t bounded = limit > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(limit);
    readOk_ = fits_ && name_[0] && vantor::platform::ReadWholeFile(Path(), bounded, bytes_);
    return readOk_;
}

}  // namespace vantor::core
