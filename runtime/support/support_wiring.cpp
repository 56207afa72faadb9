/*
 * Hands the lookup, unscramble and rescramble functions to the core in that order, leaving the
 * slot table untouched.
 */
#include "runtime/support/support_wiring.h"

#include "runtime/core/library_slots.h"
#include "runtime/core/media_links.h"
#include "runtime/support/media_files.h"

namespace vantor::support {

void Wire(vantor::core::LibrarySlotTable&) {
    vantor::core::PublishMediaFileLinks({FindInMediaFolder, UnscrambleMediaFile, RescrambleMediaFile});
}

}  // namespace vantor::support
