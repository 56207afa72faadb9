// A holder of a ComRef, and a count kept by hand on purpose, marked as such.
#include "platform/win32/com.h"
struct Holder {
    ComRef<IUnknown> held;
    void Drop(IUnknown* shared) { shared->Release(); }  // by hand: the caller's own reference
};
