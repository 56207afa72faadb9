// The support library's media file-name hooks (media-folder lookup, unscramble, rescramble),
// which the core's window puts into the CoreRecord when it opens. The support library
// publishes them when it is wired; until then every entry is null and no hook runs.
#pragma once

#include "runtime/core/core_record.h"

namespace vantor::core {

struct MediaFileLinks {
    MediaNameService lookup = nullptr;
    MediaNameService unscramble = nullptr;
    MediaNameService rescramble = nullptr;
};

// The published links (all null until the support library is wired).
const MediaFileLinks& GetMediaFileLinks();
void PublishMediaFileLinks(const MediaFileLinks& links);

}  // namespace vantor::core
