// Effect text through the front end and then through effect creation on a device: parsed or
// refused with messages of the compiler's form; when it builds, every pass of every technique
// is begun and ended, so that state binding, parameters and the shaders handed to the device
// run too.
#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/d3d9/d3d9.h"
#include "platform/d3dxeffect/d3dx_effect.h"
#include "platform/d3dxeffect/fx_parser.h"

namespace {

// One device for the whole run (made on first use; none where no GL context can be had),
// released when the run ends: the GL driver frees what the context holds only then.
IDirect3D9* d3d = nullptr;
IDirect3DDevice9* device = nullptr;

void ReleaseDevice() {
    if (device) device->Release();
    if (d3d) d3d->Release();
    device = nullptr;
    d3d = nullptr;
}

// The GL libraries and the software driver kept loaded to the end of the run, so that what
// they hold stays theirs, not a leak, when the leak check looks.
void PinGraphicsLibraries() {
    for (const char* name : {"libEGL.so.1", "libGL.so.1"}) dlopen(name, RTLD_NOW | RTLD_GLOBAL);
    void* vendor = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_GLOBAL);
    link_map* map = nullptr;
    if (!vendor || dlinfo(vendor, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return;
    std::string driver = map->l_name;
    driver = driver.substr(0, driver.rfind('/') + 1) + "dri/swrast_dri.so";
    dlopen(driver.c_str(), RTLD_NOW | RTLD_GLOBAL);
}

IDirect3DDevice9* Device() {
    static bool made = [] {
        setenv("VANTOR_VIDEO", "offscreen", 0);
        PinGraphicsLibraries();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!d3d) return false;
        std::atexit(ReleaseDevice);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = p.BackBufferHeight = 16;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device)))
            device = nullptr;
        return device != nullptr;
    }();
    return made ? device : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vantor::d3dxeffect::FxEffect parsedEffect;
    std::string errors;
    bool parsed = vantor::d3dxeffect::ParseEffect("fuzz.fx", data, size, parsedEffect, errors);
    if (!parsed && errors.find("fuzz.fx(") != 0) __builtin_trap();
    if (parsed && !errors.empty()) __builtin_trap();
    IDirect3DDevice9* device = Device();
    if (!device) return 0;
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* messages = nullptr;
    HRESULT made = D3DXCreateEffect(device, data, UINT(size), nullptr, nullptr, 0, nullptr, &effect, &messages);
    if (messages) {
        const std::string text = static_cast<const char*>(messages->GetBufferPointer());
        if (text.find("memory(") != 0) __builtin_trap();
        messages->Release();
    }
    if (FAILED(made) != (effect == nullptr)) __builtin_trap();
    if (!effect) return 0;
    D3DXEFFECT_DESC desc{};
    effect->GetDesc(&desc);
    for (UINT i = 0; i < desc.Parameters; ++i) {
        D3DXPARAMETER_DESC parameter{};
        effect->GetParameterDesc(effect->GetParameter(nullptr, i), &parameter);
    }
    device->BeginScene();
    for (UINT t = 0; t < desc.Techniques; ++t) {
        D3DXHANDLE technique = effect->GetTechnique(t);
        if (FAILED(effect->SetTechnique(technique))) continue;
        UINT passes = 0;
        if (FAILED(effect->Begin(&passes, 0))) continue;
        for (UINT p = 0; p < passes; ++p) {
            D3DXPASS_DESC pass{};
            effect->GetPassDesc(effect->GetPass(technique, p), &pass);
            if (SUCCEEDED(effect->BeginPass(p))) {
                effect->CommitChanges();
                effect->EndPass();
            }
        }
        effect->End();
    }
    device->EndScene();
    effect->Release();
    return 0;
}
