/*
 * Fills the display entries of the core's slot table with this library's functions, so that a
 * holder of the table can reach them through its slots.
 */
#include "runtime/display/display_wiring.h"

#include "runtime/core/library_slots.h"
#include "runtime/display/display_commands.h"
#include "runtime/display/display_library.h"

namespace vantor::display {

void Wire(vantor::core::LibrarySlotTable& t) {
    // The slot gives a bool, so only a Constructor result of exactly 1 counts as success.
    t.display.constructor = [] { return Constructor() == 1; };
    t.display.destructor = Destructor;
    t.display.setErrorHandler = SetErrorHandler;
    t.display.passCoreData = PassCoreData;
    t.display.overrideHWND = OverrideHWND;
    t.display.clearDisplay = ClearDisplay;
    t.display.beginDisplayScene = BeginDisplayScene;
    t.display.endDisplayScene = EndDisplayScene;
    t.display.presentDisplay = PresentDisplay;
    t.display.captureFrame = CaptureDisplayFrame;
    t.display.setModeDirect = SetModeDirect;
    t.display.forceWindowedDevice = ForceWindowedDevice;
}

}  // namespace vantor::display
