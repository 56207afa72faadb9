// 2D drawing on the current render surface: device clears for boxes, pre-transformed
// vertices for lines, gradient boxes and (on a 32-bit back buffer) the points of circles and
// ellipses, CPU pixels through a surface lock for the rest.
#include "media2d/basic2d/basic2d_library.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "media2d/basic2d/basic2d_commands.h"
#include "platform/d3d9/d3d9.h"
#include "runtime/core/core_record.h"
#include "runtime/core/errors.h"
#include "runtime/core/library_slots.h"
#include "runtime/display/display_library.h"
#include "runtime/display/pass_states.h"

namespace vantor::basic2d {
namespace {

constexpr DWORD kLineFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr UINT kLineStride = 20;
constexpr UINT kLineBufferBytes = 4 * kLineStride;
constexpr DWORD kGradientFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr UINT kGradientStride = 28;
constexpr UINT kGradientBufferBytes = 4 * kGradientStride;
// Inside the 0..1 depth range: the device clips pre-transformed vertices beyond it.
constexpr float kGradientDepth = 0.0f;
constexpr double kEllipseStep = 0.001;
constexpr double kEllipseEnd = 2.0;
constexpr const char* kLockFailed = "Failed to lock pixels";

struct LineVertex {
    float x, y, z, rhw;
    DWORD colour;
};
struct GradientVertex {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
};
static_assert(sizeof(LineVertex) == kLineStride && sizeof(GradientVertex) == kGradientStride);

using Wide = long long;  // coordinates and sums that may pass the int range

struct PixelLock {
    bool locked = false;
    ComRef<IDirect3DSurface9> surface;  // held, so the surface outlives a bitmap deleted while locked
    D3DLOCKED_RECT rect{};              // of the locked area: its first pixel and the row pitch
    RECT area{};                        // the locked area of the surface
    int width = 0;                      // of the whole surface
    int height = 0;
    int bytesPerPixel = 0;  // of the locked surface, so a pixel never spills past its row
};

// A shape's bounding box (right and bottom exclusive), before it is clipped to the surface.
struct Box {
    Wide left, top, right, bottom;
};

// The pixels a circle or ellipse plots when it draws them as device points: the surface's
// size for the plot's clipping, and the points gathered.
struct PointPlot {
    bool on = false;
    int width = 0, height = 0;
    std::vector<LineVertex> points;
};

struct Library {
    IDirect3DDevice9* device = nullptr;
    CoreRecord* core = nullptr;
    ComRef<IDirect3DVertexBuffer9> lineBuffer;
    int bytesPerPixel = 0;
    PixelLock lock;
    PointPlot plot;
    D3DLOCKED_RECT wholeLock{};  // of the last LockPixels, for GetLockedPixels and GetLockedPitch
};

Library& State() {
    static Library library;
    return library;
}

int SurfaceBytesPerPixel(IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc{};
    if (!surface || FAILED(surface->GetDesc(&desc))) return 0;
    return vantor::display::BitsPerPixel(desc.Format) / 8;
}

void ComputeBytesPerPixel() {
    Library& s = State();
    s.bytesPerPixel = s.core ? SurfaceBytesPerPixel(s.core->currentRenderSurface) : 0;
}

void MakeLineBuffer() {
    Library& s = State();
    if (s.lineBuffer || !s.device) return;
    if (FAILED(s.device->CreateVertexBuffer(kLineBufferBytes, D3DUSAGE_WRITEONLY, kLineFvf, D3DPOOL_DEFAULT,
                                            s.lineBuffer.Put(), nullptr)))
        s.lineBuffer.Reset();
}

void ReleaseLineBuffer() { State().lineBuffer.Reset(); }

DWORD Ink() { return State().core ? State().core->inkColour : 0xFFFFFFFFu; }

// Whether (x, y) lies inside the locked (or plotted) surface and, on the screen, inside the display.
bool PixelInside(int x, int y) {
    const Library& s = State();
    if (x < 0 || y < 0) return false;
    if (s.core && s.core->currentBitmap == 0 && (x >= s.core->displayWidth || y >= s.core->displayHeight)) return false;
    if (s.plot.on) return x < s.plot.width && y < s.plot.height;
    return x < s.lock.width && y < s.lock.height;
}

// The address of a pixel of the locked area; null outside it.
BYTE* PixelAddress(int x, int y) {
    const PixelLock& l = State().lock;
    if (!l.locked || !PixelInside(x, y)) return nullptr;
    if (x < l.area.left || y < l.area.top || x >= l.area.right || y >= l.area.bottom) return nullptr;
    return static_cast<BYTE*>(l.rect.pBits) + static_cast<size_t>(y - l.area.top) * static_cast<size_t>(l.rect.Pitch) +
           static_cast<size_t>(x - l.area.left) * static_cast<size_t>(l.bytesPerPixel);
}

void Plot(DWORD colour, int x, int y) {
    const PixelLock& l = State().lock;
    BYTE* pixel = PixelAddress(x, y);
    if (!pixel) return;
    if (l.bytesPerPixel == 2) {
        const WORD value = PackColour565(colour);
        std::memcpy(pixel, &value, 2);
    } else if (l.bytesPerPixel == 4) {
        std::memcpy(pixel, &colour, 4);
    }
}

DWORD ReadPixel(int x, int y) {
    const PixelLock& l = State().lock;
    const BYTE* pixel = PixelAddress(x, y);
    if (!pixel) return 0;
    if (l.bytesPerPixel == 4) {
        DWORD value;
        std::memcpy(&value, pixel, 4);
        return value;
    }
    if (l.bytesPerPixel == 2) {
        WORD value;
        std::memcpy(&value, pixel, 2);
        return ExpandColour565(value);
    }
    return 0;
}

// Circles and ellipses add their offsets to the centre in 64 bits: a centre near the ends of
// the int range plots nothing rather than wrapping onto the screen.
void PlotClipped(Wide x, Wide y) {
    Library& s = State();
    const int width = s.plot.on ? s.plot.width : s.lock.width, height = s.plot.on ? s.plot.height : s.lock.height;
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    if (!s.plot.on) return Plot(Ink(), static_cast<int>(x), static_cast<int>(y));
    if (!PixelInside(static_cast<int>(x), static_cast<int>(y))) return;
    s.plot.points.push_back({static_cast<float>(x), static_cast<float>(y), 0.0f, 1.0f, Ink()});
}

// Whether a circle or ellipse draws its pixels as device points: on the lockable 32-bit back
// buffer, with no lock held. A lock would first wait for everything drawn so far and carry its
// box between GL and memory twice; the points are written exactly as the lock would write them
// (the colour unchanged) and land in draw order.
bool PlotsAsPoints(int& width, int& height) {
    Library& s = State();
    if (s.lock.locked || !s.device || !s.core || !s.core->currentRenderSurface || s.core->currentBitmap != 0 ||
        !vantor::display::BackBufferLockable())
        return false;
    ComRef<IDirect3DSurface9> backBuffer;
    if (FAILED(s.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.Put())) ||
        backBuffer.Get() != s.core->currentRenderSurface)
        return false;
    D3DSURFACE_DESC desc{};
    if (FAILED(backBuffer->GetDesc(&desc)) || (desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_A8R8G8B8))
        return false;
    width = static_cast<int>(desc.Width);
    height = static_cast<int>(desc.Height);
    return true;
}

// Draws the gathered points as they are: every state that could change a pixel is set for the
// draw and put back after it, the viewport included.
void DrawPlottedPoints() {
    Library& s = State();
    if (s.plot.points.empty()) return;
    IDirect3DDevice9* d = s.device;
    D3DVIEWPORT9 viewport{};
    d->GetViewport(&viewport);
    {
        vantor::display::PassStateScope pass(d);
        const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
            {D3DRS_ALPHABLENDENABLE, FALSE}, {D3DRS_ALPHATESTENABLE, FALSE}, {D3DRS_FOGENABLE, FALSE},
            {D3DRS_ZENABLE, FALSE},          {D3DRS_STENCILENABLE, FALSE},   {D3DRS_SCISSORTESTENABLE, FALSE},
            {D3DRS_COLORWRITEENABLE, 0xF},   {D3DRS_CLIPPLANEENABLE, 0},     {D3DRS_POINTSPRITEENABLE, FALSE},
            {D3DRS_POINTSCALEENABLE, FALSE}, {D3DRS_POINTSIZE, 0x3F800000},  // 1.0f
            {D3DRS_DITHERENABLE, FALSE},     {D3DRS_SRGBWRITEENABLE, FALSE}, {D3DRS_MULTISAMPLEANTIALIAS, FALSE},
            {D3DRS_LIGHTING, FALSE},         {D3DRS_SPECULARENABLE, FALSE}};
        for (const auto& [state, value] : states) pass.SetRenderState(state, value);
        pass.SetStageBlend(0, vantor::display::kDiffuseOnly);
        pass.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        pass.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        pass.SetTexture(0, nullptr);
        pass.SetPixelShader(nullptr);
        pass.SetFVF(kLineFvf);
        pass.SetStreamSource(0, nullptr, 0, 0);  // the drawing from memory unsets stream 0: it is put back
        const D3DVIEWPORT9 whole{0, 0, DWORD(s.plot.width), DWORD(s.plot.height), 0.0f, 1.0f};
        d->SetViewport(&whole);
        d->DrawPrimitiveUP(D3DPT_POINTLIST, UINT(s.plot.points.size()), s.plot.points.data(), kLineStride);
    }
    d->SetViewport(&viewport);
}

void PlotEight(Wide cx, Wide cy, Wide i, Wide j) {
    PlotClipped(cx + i, cy + j), PlotClipped(cx - i, cy + j), PlotClipped(cx + i, cy - j), PlotClipped(cx - i, cy - j);
    PlotClipped(cx + j, cy + i), PlotClipped(cx - j, cy + i), PlotClipped(cx + j, cy - i), PlotClipped(cx - j, cy - i);
}

void PlotFour(Wide cx, Wide cy, Wide i, Wide j) {
    PlotClipped(cx + i, cy + j), PlotClipped(cx - i, cy + j), PlotClipped(cx + i, cy - j), PlotClipped(cx - i, cy - j);
}

// The box around a centre reaching rx and ry pixels either way.
Box Around(int cx, int cy, int rx, int ry) {
    const Wide ax = std::abs(Wide(rx)), ay = std::abs(Wide(ry));
    return {cx - ax, cy - ay, cx + ax + 1, cy + ay + 1};
}

enum class AreaLock { Taken, Empty, Failed };

// Locks only the part of the current render surface a shape's box covers: a lock moves its
// pixels between GL and memory, so a small shape on a large back buffer stays cheap.
AreaLock LockArea(const Box& box) {
    auto& s = State();
    if (!s.core || !s.core->currentRenderSurface) return AreaLock::Failed;
    IDirect3DSurface9* surface = s.core->currentRenderSurface;
    D3DSURFACE_DESC desc{};
    if (FAILED(surface->GetDesc(&desc))) return AreaLock::Failed;
    const Wide right = std::min<Wide>(box.right, desc.Width), bottom = std::min<Wide>(box.bottom, desc.Height);
    const Wide left = std::max<Wide>(box.left, 0), top = std::max<Wide>(box.top, 0);
    if (left >= right || top >= bottom) return AreaLock::Empty;
    const RECT area{LONG(left), LONG(top), LONG(right), LONG(bottom)};
    D3DLOCKED_RECT rect{};
    if (FAILED(surface->LockRect(&rect, &area, 0)) || !rect.pBits) return AreaLock::Failed;
    s.lock.surface = ComRef<IDirect3DSurface9>::Share(surface);
    s.lock.rect = rect;
    s.lock.area = area;
    s.lock.width = static_cast<int>(desc.Width);
    s.lock.height = static_cast<int>(desc.Height);
    s.lock.bytesPerPixel = vantor::display::BitsPerPixel(desc.Format) / 8;
    s.lock.locked = true;
    return AreaLock::Taken;
}

// Runs a pixel step under a lock: the one held, else a lock of the step's box only (dropped
// after). False when no lock could be taken; a box off the surface runs nothing.
template <typename Step>
bool WithLock(const Box& box, Step&& step) {
    if (State().lock.locked) {
        step();
        return true;
    }
    const AreaLock taken = LockArea(box);
    if (taken == AreaLock::Taken) {
        step();
        UnlockPixels();
    }
    return taken != AreaLock::Failed;
}

Box PixelBox(int x, int y) { return {x, y, Wide(x) + 1, Wide(y) + 1}; }

}  // namespace

DWORD ExpandColour565(WORD value) {
    auto channel = [](int bits, double scale) { return std::min(255, static_cast<int>(bits * scale)); };
    const DWORD red = static_cast<DWORD>(channel((value >> 11) & 0x1F, 8.3));
    const DWORD green = static_cast<DWORD>(channel((value >> 5) & 0x3F, 4.1));
    const DWORD blue = static_cast<DWORD>(channel(value & 0x1F, 8.3));
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

void Constructor(HMODULE) {
    Library& s = State();
    s.device = GetD3DDevice();
    MakeLineBuffer();
}

void Destructor() {
    UnlockPixels();
    ReleaseLineBuffer();
}

void SetErrorHandler(int* errorWord) { vantor::core::SetErrorHandler(errorWord); }

void PassCoreData(CoreRecord* record) {
    State().core = record;
    ComputeBytesPerPixel();
}

void RefreshD3D(int mode) {
    Library& s = State();
    if (mode == 0) {
        // The display releases the surfaces next; a lock held over that would point at freed pixels.
        UnlockPixels();
        ReleaseLineBuffer();
        s.device = nullptr;
    } else if (mode == 1) {
        s.device = GetD3DDevice();
        MakeLineBuffer();
        ComputeBytesPerPixel();
    }
}

void Wire(vantor::core::LibrarySlotTable& table) {
    auto& t = table.drawing2D;
    t.constructor = Constructor;
    t.destructor = Destructor;
    t.setErrorHandler = SetErrorHandler;
    t.passCoreData = PassCoreData;
    t.drawBox = DrawBox;
    t.drawLine = DrawLine;
    t.lockPixels = LockPixels;
    t.unlockPixels = UnlockPixels;
    t.drawDot = DrawDot;
    t.drawCircle = DrawCircle;
    t.copyScreenArea = CopyScreenArea;
    vantor::display::RegisterRefreshEntry(vantor::display::kRefresh2D, RefreshD3D);
}

}  // namespace vantor::basic2d

using vantor::basic2d::State;  // NOLINT: the command layer over the library's state

void ClearScreen(DWORD colour) {
    auto& s = State();
    if (s.core) s.core->printCursorX = s.core->printCursorY = 0;
    if (s.device) s.device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 0.0f, 0);
}

void SetInk(DWORD foreground, DWORD background) {
    auto& s = State();
    if (!s.core) return;
    s.core->inkColour = foreground;
    s.core->paperColour = background;
}

void DrawBox(int left, int top, int right, int bottom) {
    auto& s = State();
    if (!s.device) return;
    const D3DRECT rect{left, top, right, bottom};
    s.device->Clear(1, &rect, D3DCLEAR_TARGET, vantor::basic2d::Ink(), 0.0f, 0);
}

void DrawLine(int x1, int y1, int x2, int y2) {
    auto& s = State();
    if (!s.lineBuffer || !s.device) return;
    void* bytes = nullptr;
    if (FAILED(s.lineBuffer->Lock(0, 2 * vantor::basic2d::kLineStride, &bytes, 0)) || !bytes) return;
    const DWORD ink = vantor::basic2d::Ink();
    const vantor::basic2d::LineVertex vertices[2] = {{static_cast<float>(x1), static_cast<float>(y1), 0.0f, 1.0f, ink},
                                                     {static_cast<float>(x2), static_cast<float>(y2), 0.0f, 1.0f, ink}};
    std::memcpy(bytes, vertices, sizeof vertices);
    s.lineBuffer->Unlock();
    IDirect3DDevice9* d = s.device;
    d->SetTexture(0, nullptr);
    d->SetTexture(1, nullptr);
    d->SetVertexShader(nullptr);
    d->SetFVF(vantor::basic2d::kLineFvf);
    d->SetStreamSource(0, s.lineBuffer.Get(), 0, vantor::basic2d::kLineStride);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->DrawPrimitive(D3DPT_LINELIST, 0, 1);
}

void DrawGradientBox(int left, int top, int right, int bottom, DWORD leftBottom, DWORD leftTop, DWORD rightBottom,
                     DWORD rightTop) {
    using namespace vantor::basic2d;
    IDirect3DDevice9* d = State().device;
    if (!d) return;
    ComRef<IDirect3DVertexBuffer9> buffer;
    if (FAILED(d->CreateVertexBuffer(kGradientBufferBytes, D3DUSAGE_WRITEONLY, kGradientFvf, D3DPOOL_DEFAULT,
                                     buffer.Put(), nullptr)) ||
        !buffer)
        return;
    void* bytes = nullptr;
    if (FAILED(buffer->Lock(0, 0, &bytes, 0)) || !bytes) return;
    auto vertex = [](int x, int y, DWORD colour) {
        return GradientVertex{static_cast<float>(x), static_cast<float>(y), kGradientDepth, 1.0f, colour, 0.0f, 0.0f};
    };
    const GradientVertex strip[4] = {vertex(left, bottom, leftBottom), vertex(left, top, leftTop),
                                     vertex(right, bottom, rightBottom), vertex(right, top, rightTop)};
    std::memcpy(bytes, strip, sizeof strip);
    buffer->Unlock();
    const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {{D3DRS_CULLMODE, D3DCULL_NONE},
                                                           {D3DRS_FILLMODE, D3DFILL_SOLID},
                                                           {D3DRS_ALPHABLENDENABLE, TRUE},
                                                           {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                                                           {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
                                                           {D3DRS_ZENABLE, FALSE},
                                                           {D3DRS_DITHERENABLE, FALSE},
                                                           {D3DRS_LIGHTING, FALSE},
                                                           {D3DRS_COLORVERTEX, TRUE},
                                                           {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
                                                           {D3DRS_SPECULARENABLE, FALSE},
                                                           {D3DRS_FOGENABLE, FALSE},
                                                           {D3DRS_ZWRITEENABLE, FALSE},
                                                           {D3DRS_MULTISAMPLEANTIALIAS, FALSE}};
    for (const auto& [state, value] : states) d->SetRenderState(state, value);
    d->SetVertexShader(nullptr);
    d->SetFVF(kGradientFvf);
    d->SetStreamSource(0, buffer.Get(), 0, kGradientStride);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->SetTexture(0, nullptr);
    vantor::display::SetStageBlend(d, 0, vantor::display::kDiffuseOnly);
    d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    d->SetStreamSource(0, nullptr, 0, 0);
}

DWORD MakeRgb(int red, int green, int blue) {
    return 0xFF000000u | static_cast<DWORD>(red & 0xFF) << 16 | static_cast<DWORD>(green & 0xFF) << 8 |
           static_cast<DWORD>(blue & 0xFF);
}
int GetRgbRed(DWORD colour) { return static_cast<int>((colour >> 16) & 0xFF); }
int GetRgbGreen(DWORD colour) { return static_cast<int>((colour >> 8) & 0xFF); }
int GetRgbBlue(DWORD colour) { return static_cast<int>(colour & 0xFF); }

int GetScreenBytesPerPixel() {
    vantor::basic2d::ComputeBytesPerPixel();
    return State().bytesPerPixel;
}

void LockPixels() {
    auto& s = State();
    if (s.lock.locked || !s.core || !s.core->currentRenderSurface) return;
    IDirect3DSurface9* surface = s.core->currentRenderSurface;
    D3DLOCKED_RECT rect{};
    if (FAILED(surface->LockRect(&rect, nullptr, 0)) || !rect.pBits) return;
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    s.lock.surface = ComRef<IDirect3DSurface9>::Share(surface);
    s.lock.rect = rect;
    s.lock.area = {0, 0, LONG(desc.Width), LONG(desc.Height)};
    s.wholeLock = rect;
    s.lock.width = static_cast<int>(desc.Width);
    s.lock.height = static_cast<int>(desc.Height);
    s.lock.bytesPerPixel = vantor::display::BitsPerPixel(desc.Format) / 8;
    s.lock.locked = true;
}

void UnlockPixels() {
    auto& s = State();
    if (s.lock.locked && s.lock.surface) s.lock.surface->UnlockRect();
    s.lock.locked = false;
    s.lock.surface.Reset();
}

intptr_t GetLockedPixels() { return reinterpret_cast<intptr_t>(State().wholeLock.pBits); }
int GetLockedPitch() { return State().wholeLock.Pitch; }

void DrawDot(int x, int y) {
    using namespace vantor::basic2d;
    auto& s = State();
    if (x < 0 || y < 0) return;
    if (s.core && s.core->currentBitmap == 0 && (x > s.core->displayWidth || y > s.core->displayHeight)) return;
    WithLock(PixelBox(x, y), [&] { Plot(Ink(), x, y); });
}

void DrawDotWithColour(int x, int y, DWORD colour) {
    using namespace vantor::basic2d;
    WithLock(PixelBox(x, y), [&] { Plot(colour, x, y); });
}

DWORD GetPixelColour(int x, int y) {
    using namespace vantor::basic2d;
    DWORD colour = 0;
    if (!WithLock(PixelBox(x, y), [&] { colour = ReadPixel(x, y); })) ShowRuntimeWarning(kLockFailed);
    return colour;
}

namespace vantor::basic2d {
namespace {
// A circle or ellipse draws into the lock held, else as points on the back buffer, else into
// a lock of its own box; either way it ends unlocked.
template <typename Step>
void DrawShape(const Box& box, Step&& step) {
    Library& s = State();
    if (PlotsAsPoints(s.plot.width, s.plot.height)) {
        s.plot.points.clear();
        s.plot.on = true;
        step();
        s.plot.on = false;
        DrawPlottedPoints();
        return;
    }
    WithLock(box, step);
    UnlockPixels();
}
}  // namespace
}  // namespace vantor::basic2d

void DrawCircle(int centreX, int centreY, int radius) {
    using namespace vantor::basic2d;
    DrawShape(Around(centreX, centreY, radius, radius), [&] {
        Wide d = 1 - Wide(radius), i = 0, j = radius;
        PlotEight(centreX, centreY, i, j);
        while (radius > 0 && j > i) {
            if (d < 0) {
                d += 2 * i;
            } else {
                d += 2 * (i - j);
                j -= 1;
            }
            i += 1;
            PlotEight(centreX, centreY, i, j);
        }
    });
}

void DrawEllipse(int centreX, int centreY, int radiusX, int radiusY) {
    using namespace vantor::basic2d;
    DrawShape(Around(centreX, centreY, radiusX, radiusY), [&] {
        Wide i = 0, j = radiusY;
        for (int step = 0;; ++step) {
            const double angle = step * vantor::basic2d::kEllipseStep;
            if (angle >= vantor::basic2d::kEllipseEnd) break;
            const Wide targetX = static_cast<Wide>(std::sin(angle) * radiusX);
            const Wide targetY = static_cast<Wide>(std::cos(angle) * radiusY);
            while (i != targetX || j != targetY) {
                if (i != targetX) i += i < targetX ? 1 : -1;
                if (j != targetY) j += j < targetY ? 1 : -1;
                PlotFour(centreX, centreY, i, j);
            }
        }
    });
}

void CopyScreenArea(int destX, int destY, int width, int height, int sourceX, int sourceY) {
    auto& s = State();
    if (!s.device || !s.core || !s.core->currentRenderSurface) return;
    IDirect3DSurface9* surface = s.core->currentRenderSurface;
    D3DSURFACE_DESC desc{};
    if (FAILED(surface->GetDesc(&desc))) return;
    using Wide = long long;
    const Wide surfaceWidth = desc.Width, surfaceHeight = desc.Height;
    // Both rectangles kept inside the surface, cut by the same amounts so nothing is scaled.
    Wide sx = sourceX, sy = sourceY, dx = destX, dy = destY, w = width, h = height;
    auto cutLeading = [](Wide& a, Wide& b, Wide& extent) {
        const Wide cut = std::max({Wide(0), -a, -b});
        a += cut, b += cut, extent -= cut;
    };
    cutLeading(sx, dx, w);
    cutLeading(sy, dy, h);
    w = std::min({w, surfaceWidth - sx, surfaceWidth - dx});
    h = std::min({h, surfaceHeight - sy, surfaceHeight - dy});
    if (w <= 0 || h <= 0) return;
    ComRef<IDirect3DSurface9> temporary;
    if (FAILED(s.device->CreateRenderTarget(desc.Width, desc.Height, desc.Format, D3DMULTISAMPLE_NONE, 0, TRUE,
                                            temporary.Put(), nullptr)) ||
        !temporary)
        return;
    const RECT source{LONG(sx), LONG(sy), LONG(sx + w), LONG(sy + h)};
    const RECT dest{LONG(dx), LONG(dy), LONG(dx + w), LONG(dy + h)};
    if (SUCCEEDED(s.device->StretchRect(surface, nullptr, temporary.Get(), nullptr, D3DTEXF_NONE)))
        s.device->StretchRect(temporary.Get(), &source, surface, &dest, D3DTEXF_NONE);
}
