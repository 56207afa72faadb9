// COM start-up. Our interfaces need no apartment; the calls only keep the count Windows keeps.
#pragma once

#include "platform/win32/types.h"

// The one COM base of every interface of the platform layer.
#ifndef VANTOR_IUNKNOWN_DEFINED
#define VANTOR_IUNKNOWN_DEFINED
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
#endif

// Releases an interface when there is one and forgets it.
template <typename T>
void ReleaseInterface(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2

HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
void CoUninitialize();
