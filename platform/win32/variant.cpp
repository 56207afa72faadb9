/*
 * Pairs new[] with delete[] for wide texts, so a BSTR that VariantClear is to release must come
 * from SysAllocString.
 */
#include "platform/win32/variant.h"

#include <cstring>
#include <cwchar>
#include <new>

BSTR SysAllocString(const wchar_t* text) {
    if (!text) return nullptr;
    const std::size_t n = std::wcslen(text);
    auto* copy = new (std::nothrow) wchar_t[n + 1];
    if (copy) std::wmemcpy(copy, text, n + 1);
    return copy;
}

void SysFreeString(BSTR text) { delete[] text; }

void VariantInit(VARIANT* value) {
    if (value) std::memset(value, 0, sizeof *value);
}

HRESULT VariantClear(VARIANT* value) {
    if (!value) return E_INVALIDARG;
    if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
    // Zeroing leaves the value as VT_EMPTY, so clearing it twice frees the text once.
    VariantInit(value);
    return S_OK;
}
