// Loads the GL libraries and the software driver into the process for good (RTLD_GLOBAL, never
// closed): the test runner does it once so that forked children need not each relocate the
// driver (it brings the whole of LLVM), and the effect fuzz target so that what the driver holds
// at exit is still its own when the leak check looks. Where one is missing, nothing is loaded
// and a program loads what it needs as a plain program does.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <string>

namespace vantor::testing {

inline void LoadGraphicsLibraries() {
    for (const char* name : {"libEGL.so.1", "libGL.so.1"}) dlopen(name, RTLD_NOW | RTLD_GLOBAL);
    void* vendor = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_GLOBAL);
    link_map* map = nullptr;
    if (!vendor || dlinfo(vendor, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return;
    std::string driver = map->l_name;
    driver = driver.substr(0, driver.rfind('/') + 1) + "dri/swrast_dri.so";
    dlopen(driver.c_str(), RTLD_NOW | RTLD_GLOBAL);
}

}  // namespace vantor::testing
