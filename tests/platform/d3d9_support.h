// Shared set-up of the device tests: a Direct3D interface and a device on a hidden window.
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device_hooks.h"

namespace d3d9test {

// The field order has to match kScreenFvf, since the tests pass these structs as raw memory:
// position, then diffuse colour, then one pair of texture coordinates.
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct ColorVertex {
    float x, y, z;
    D3DCOLOR color;
};
// Without rhw the position goes through the device's transforms, unlike ScreenVertex, whose x and
// y are already pixels.
constexpr DWORD kColorFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

class D3d9DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The last argument 0 keeps a value that is already set, so a derived fixture can choose
        // "window" before calling this.
        setenv("VANTOR_VIDEO", "offscreen", 0);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
    }

    // Runs even when SetUp failed or skipped half way, hence the null checks. The device goes
    // before the window it may draw into.
    void TearDown() override {
        if (device) device->Release();
        vantor::testing::SetDeviceWindowOverride(nullptr);
        if (window) SDL_DestroyWindow(window);
        if (d3d) d3d->Release();
    }

    // A window of its own size, for presents that stretch.
    void UseWindow(int width, int height) {
        // SDL reads these attributes when it creates the window, so they must be set first.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("device test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr);
        vantor::testing::SetDeviceWindowOverride(window);
    }

    D3DPRESENT_PARAMETERS Parameters(UINT width, UINT height, bool lockable = true) {
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = width;
        p.BackBufferHeight = height;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.Windowed = TRUE;
        p.EnableAutoDepthStencil = TRUE;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        // The back buffer can be locked only when the device was created with this flag.
        p.Flags = lockable ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return p;
    }

    void MakeDevice(UINT width = 64, UINT height = 48, bool lockable = true) {
        D3DPRESENT_PARAMETERS p = Parameters(width, height, lockable);
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device),
                  D3D_OK);
        ASSERT_NE(device, nullptr);
    }

    uint32_t BackBufferAt(int x, int y) { return vantor::testing::ReadBackBuffer().At(x, y); }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    SDL_Window* window = nullptr;
};

// Channels within a tolerance, for values that pass through interpolation or blending.
inline bool Near(uint32_t actual, uint32_t expected, int tolerance = 1) {
    // Compares all four bytes, alpha included. With tolerance 1, 0xFF804080 is near 0xFF7F4080 but
    // not near 0xFF7E4080.
    for (int shift = 0; shift < 32; shift += 8) {
        int a = int((actual >> shift) & 255), e = int((expected >> shift) & 255);
        if (std::abs(a - e) > tolerance) return false;
    }
    return true;
}

}  // namespace d3d9test
