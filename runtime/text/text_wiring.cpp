/*
 * Fills the text entries of the core's slot table with this library's functions, then registers
 * RefreshD3D under kRefreshText, so that users of the table reach the library through pointers.
 */
#include "runtime/text/text_wiring.h"

#include "runtime/core/library_slots.h"
#include "runtime/core/refresh_entries.h"
#include "runtime/text/text_commands.h"

namespace vantor::text {

void Wire(vantor::core::LibrarySlotTable& t) {
    t.text.constructor = Constructor;
    t.text.destructor = Destructor;
    t.text.setErrorHandler = SetErrorHandler;
    t.text.passCoreData = PassCoreData;
    t.text.drawTextAt = DrawTextService;
    t.text.textWidth = TextWidthService;
    t.text.textHeight = TextHeightService;
    t.text.setFont = SetFontService;
    vantor::core::RegisterRefreshEntry(vantor::core::kRefreshText, RefreshD3D);
}

}  // namespace vantor::text
