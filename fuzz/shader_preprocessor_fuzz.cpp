// Shader and effect text through the preprocessor: the input up to the first 0x01 byte is the
// file, the rest the one file it may include (through a handler, as "a.fxh"). The text made
// keeps one origin per line; a refusal is one message line of the preprocessor's form.
#include <cstdint>
#include <string>

#include "platform/d3dx/shader_preprocessor.h"

namespace {

class OneFile : public ID3DXInclude {
public:
    std::string text;
    int open = 0;
    HRESULT Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override {
        if (std::string(name) != "a.fxh") return E_FAIL;
        *data = text.data();
        *bytes = UINT(text.size());
        ++open;
        return S_OK;
    }
    HRESULT Close(LPCVOID) override {
        --open;
        return S_OK;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\x01');
    OneFile include;
    include.text = cut == std::string::npos ? "" : input.substr(cut + 1);
    const std::string main = input.substr(0, cut);
    const D3DXMACRO defines[] = {{"LIGHTS", "2"}, {"ONE", "1"}, {"SKIN", nullptr}, {nullptr, nullptr}};
    vantor::d3dx::PreprocessedText out;
    std::string errors;
    const bool made = vantor::d3dx::Preprocess("fuzz.fx", main.data(), main.size(), defines, &include, "", out, errors);
    if (include.open != 0) __builtin_trap();
    if (!made) {
        if ((errors.find("fuzz.fx(") != 0 && errors.find("a.fxh(") != 0) ||
            errors.find(": error X") == std::string::npos || errors.find('\n') != errors.size() - 1)
            __builtin_trap();
        return 0;
    }
    size_t lines = 0;
    for (char c : out.text) lines += c == '\n';
    if (lines != out.lines.size() || out.text.size() > vantor::d3dx::kMaxPreprocessedBytes + 1) __builtin_trap();
    return 0;
}
