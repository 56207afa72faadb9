#include <cstring>

#include "platform/dshow/dshow.h"
#include "platform/dshow/filter_graph.h"

namespace {

// Windows-1252 bytes 0x80..0x9F; the rest map to the same code point.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t FromWindows1252(unsigned char c) {
    if (c >= 0x80 && c < 0xA0) return kWindows1252High[c - 0x80];
    return char16_t(c);
}

}  // namespace

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(classId == CLSID_FilterGraph) || !(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (vantor::dshow::FilterGraphCreationFails()) return E_OUTOFMEMORY;
    IGraphBuilder* graph = vantor::dshow::CreateFilterGraph();
    HRESULT hr = graph->QueryInterface(iid, object);
    graph->Release();
    return hr;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* input, int inputBytes, WCHAR* output,
                        int outputChars) {
    (void)flags;  // the code page has no combining sequences to precompose
    if (codePage != CP_ACP || !input || outputChars < 0 || (outputChars > 0 && !output)) return 0;
    size_t length = inputBytes < 0 ? strlen(input) + 1 : size_t(inputBytes);
    if (length > size_t(0x7FFFFFFF)) return 0;
    if (outputChars == 0) return int(length);
    if (length > size_t(outputChars)) return 0;
    for (size_t i = 0; i < length; ++i) output[i] = FromWindows1252(static_cast<unsigned char>(input[i]));
    return int(length);
}

namespace vantor::dshow {

std::string WideToUtf8(LPCWSTR text) {
    std::string out;
    if (!text) return out;
    for (size_t i = 0; text[i]; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // an unpaired surrogate
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace vantor::dshow
