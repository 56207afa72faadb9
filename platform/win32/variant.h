// OLE automation values as the diagnostics provider hands them out: wide texts (BSTR) and
// 32-bit numbers and booleans in a VARIANT.
#pragma once

#include "platform/win32/types.h"

// Wide texts here are wchar_t (the diagnostics texts); the media graphs keep their own
// UTF-16 WCHAR.
using BSTR = wchar_t*;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;

#define VT_EMPTY 0
#define VT_I4 3
#define VT_BSTR 8
#define VT_BOOL 11
#define VT_UI4 19
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

struct VARIANT {
    VARTYPE vt;
    WORD reserved1, reserved2, reserved3;
    union {
        LONG lVal;
        ULONG ulVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
    };
};

BSTR SysAllocString(const wchar_t* text);
void SysFreeString(BSTR text);
void VariantInit(VARIANT* value);
HRESULT VariantClear(VARIANT* value);
