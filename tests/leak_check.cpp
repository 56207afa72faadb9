// Sanitizer builds: keeps the GL libraries and the software GL driver loaded until the leak
// check at exit. SDL unloads the libraries when video stops and EGL unloads the driver with
// each display it ends; the leaks inside them could then no longer be told from ours (nor
// suppressed by name in scripts/lsan.supp), as their frames would not resolve.
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <string>

namespace {

void* Hold(const char* name) { return dlopen(name, RTLD_LAZY | RTLD_NODELETE); }

// The driver folder Mesa reads: LIBGL_DRIVERS_PATH, else "dri" beside libEGL.
void* HoldSoftwareDriver(void* egl) {
    const char* folder = std::getenv("LIBGL_DRIVERS_PATH");
    std::string path;
    if (folder && *folder) {
        path = folder;
    } else {
        link_map* map = nullptr;
        if (!egl || dlinfo(egl, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return nullptr;
        path = map->l_name;
        path = path.substr(0, path.find_last_of('/') + 1) + "dri";
    }
    return Hold((path + "/swrast_dri.so").c_str());
}

void* const egl = Hold("libEGL.so.1");
void* const gl = Hold("libGL.so.1");
void* const driver = HoldSoftwareDriver(egl);

}  // namespace
