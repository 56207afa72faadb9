// Sanitizer builds: keeps the GL libraries and the software GL driver loaded until the leak
// check at exit. SDL unloads the libraries when video stops and EGL unloads the driver with
// each display it ends; the leaks inside them could then no longer be told from ours (nor
// suppressed by name in scripts/lsan.supp), as their frames would not resolve.
// They are pinned when first closed rather than loaded up front: most test programs never
// touch GL, and loading the driver into each of them cost about as much as the test itself.
#include <dlfcn.h>
#include <link.h>

#include <cstring>

// The sanitizer runtime's own dlclose, which keeps its module list right; the plain one
// otherwise.
extern "C" int __interceptor_dlclose(void* handle) __attribute__((weak));

namespace {

bool IsGraphicsLibrary(const char* path) {
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    return std::strncmp(name, "libGL", 5) == 0 || std::strncmp(name, "libEGL", 6) == 0 ||
           std::strncmp(name, "libglapi", 8) == 0 || std::strstr(name, "_dri.so") != nullptr;
}

// Marks a loaded library never to be unloaded; the extra reference is kept on purpose.
void Pin(void* handle) {
    link_map* map = nullptr;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return;
    if (IsGraphicsLibrary(map->l_name)) dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

extern "C" int dlclose(void* handle) {
    Pin(handle);
    if (__interceptor_dlclose) return __interceptor_dlclose(handle);
    using Close = int (*)(void*);
    static const Close next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
    return next ? next(handle) : -1;
}
