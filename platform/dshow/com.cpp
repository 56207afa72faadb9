/*
 * Creates the filter graph and converts text between Windows-1252, UTF-16 and UTF-8. The creation
 * call checks class and context before building a graph, then hands it out through its own
 * QueryInterface. The two text converters keep no state and depend only on their arguments.
 */
#include <cstring>

#include "platform/dshow/dshow.h"
#include "platform/dshow/filter_graph.h"
#include "platform/win32/codepage.h"

namespace {}  // namespace

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(classId, CLSID_FilterGraph) || !(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (vantor::dshow::FilterGraphCreationFails()) return E_OUTOFMEMORY;
    // The new graph starts with one reference, held here, while the caller's reference comes from
    // QueryInterface. An unknown iid therefore fails only after the graph has been built.
    const auto graph = ComRef<IGraphBuilder>::Adopt(vantor::dshow::CreateFilterGraph());
    return graph->QueryInterface(iid, object);
}

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* input, int inputBytes, WCHAR* output, int outputChars) {
    (void)flags;  // the code page has no combining sequences to precompose
    if (codePage != CP_ACP || !input || outputChars < 0 || (outputChars > 0 && !output)) return 0;
    // A negative length counts the terminator, so the output ends in a null; an explicit length
    // adds none.
    size_t length = inputBytes < 0 ? strlen(input) + 1 : size_t(inputBytes);
    if (length > size_t(0x7FFFFFFF)) return 0;
    if (outputChars == 0) return int(length);
    // Tested before the first write, so a buffer that is too small is left untouched.
    if (length > size_t(outputChars)) return 0;
    for (size_t i = 0; i < length; ++i)
        output[i] = static_cast<char16_t>(
            vantor::platform::CodePointOfWindows1252(static_cast<unsigned char>(input[i])));
    return int(length);
}

namespace vantor::dshow {

std::string WideToUtf8(LPCWSTR text) {
    std::string out;
    if (!text) return out;
    for (size_t i = 0; text[i]; ++i) {
        uint32_t c = text[i];
        // Reading text[i + 1] stays inside the string, since text[i] is not null; at the end it
        // reads the terminator, which fails the range test.
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // For example D83C DFB5 gives 0x10000 + 0xF000 + 0x3B5 = 0x1F3B5.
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
