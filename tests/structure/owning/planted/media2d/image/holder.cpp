// A holder that releases by hand, twice, and one marked line that passes.
#include "platform/win32/com.h"
struct Holder {
    IUnknown* held = nullptr;
    ~Holder() {
        if (held) held->Release();
    }
    void Drop(IUnknown* shared) { shared->Release(); }  // by hand: the caller's own reference
    void Forget() { ReleaseInterface(held); }
};
