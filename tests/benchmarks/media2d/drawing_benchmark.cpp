// Filled boxes and lines per frame through the 2D drawing commands (a clear per box, a
// draw per line), beside the same shapes drawn as one pre-transformed vertex array per
// primitive kind, at 640 x 480 x 32.
#include <benchmark/benchmark.h>

#include <vector>

#include "media2d/basic2d/basic2d_commands.h"
#include "media2d/basic2d/basic2d_library.h"
#include "platform/d3d9/d3d9.h"
#include "tests/benchmarks/runtime/display_screen.h"

namespace {

// With these counts a frame of the array variant holds 1200 box vertices and 400 line vertices.
constexpr int kBoxes = 200;
constexpr int kLines = 200;

// The display, then the 2D drawing library on it.
struct Screen {
    // As a member, the display is built before the constructor body and destroyed after the
    // destructor body, so the library shuts down while the display still exists.
    vantor::benchmarks::DisplayScreen display{"DrawingBenchmarkWindow"};
    bool ready = false;

    // An early return leaves ready false, which makes both benchmarks skip before they touch the
    // device.
    Screen() {
        if (!display.ready) return;
        vantor::basic2d::Constructor(nullptr);
        vantor::basic2d::PassCoreData(display.core);
        ready = GetD3DDevice() != nullptr;
    }
    ~Screen() { vantor::basic2d::Destructor(); }
};

struct Shape {
    int x1, y1, x2, y2;
    DWORD colour;
};

// Fixed arithmetic gives the same shapes on each run. The moduli keep them on screen: x2 is at
// most 599 + 8 + 31 = 638 and y2 at most 439 + 6 + 23 = 468. With seed 1, i = 10 gives (371, 91)
// to (389, 107) in colour 0xFF0A1E32.
std::vector<Shape> Shapes(int count, int seed) {
    std::vector<Shape> shapes;
    for (int i = 0; i < count; ++i) {
        const int x = (i * 37 + seed) % 600, y = (i * 53 + seed) % 440;
        shapes.push_back({x, y, x + 8 + i % 32, y + 6 + i % 24, 0xFF000000u | DWORD(i * 0x010305)});
    }
    return shapes;
}

// Both variants end their frame here, inside the timed loop, so each pays the same cost for
// Present.
void Finish(benchmark::State& state, IDirect3DDevice9* device) {
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
    state.counters["shapes/frame"] = kBoxes + kLines;
}

void BM_BoxesAndLinesByCommand(benchmark::State& state) {
    Screen screen;
    if (!screen.ready) return state.SkipWithError("no device");
    IDirect3DDevice9* device = GetD3DDevice();
    // The array variant uses the same seeds, 1 and 7; change them in both or the timings stop
    // being comparable.
    const auto boxes = Shapes(kBoxes, 1), lines = Shapes(kLines, 7);
    CoreRecord* core = GetCoreRecord();
    for (auto _ : state) {
        device->BeginScene();
        // The draw commands take no colour argument, so inkColour must be set before each call.
        // The comma keeps both steps in the loop body.
        for (const Shape& b : boxes) core->inkColour = b.colour, DrawBox(b.x1, b.y1, b.x2, b.y2);
        for (const Shape& l : lines) core->inkColour = l.colour, DrawLine(l.x1, l.y1, l.x2, l.y2);
        Finish(state, device);
    }
}
// Wall-clock time also counts waits in the driver or in Present, which CPU time would miss.
BENCHMARK(BM_BoxesAndLinesByCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

// Field order must match the FVF set below: position with rhw, then diffuse colour. Its size is
// also the stride given to the draw calls.
struct Vertex {
    float x, y, z, rhw;
    DWORD colour;
};

void BM_BoxesAndLinesAsOneVertexArray(benchmark::State& state) {
    Screen screen;
    if (!screen.ready) return state.SkipWithError("no device");
    IDirect3DDevice9* device = GetD3DDevice();
    const auto boxes = Shapes(kBoxes, 1), lines = Shapes(kLines, 7);
    // Clearing keeps the capacity, so after the first frame the rebuild needs no new allocation.
    std::vector<Vertex> triangles, segments;
    for (auto _ : state) {
        // Built every frame, as a caller with moving shapes would.
        triangles.clear();
        segments.clear();
        for (const Shape& b : boxes) {
            // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift places
            // edges between them. A box from x 1 to 9 spans 0.5 to 8.5 and fills pixels 1 to 8.
            const float l = float(b.x1) - 0.5f, t = float(b.y1) - 0.5f, r = float(b.x2) - 0.5f, bt = float(b.y2) - 0.5f;
            // Both triangles run clockwise on screen, the winding that default culling keeps.
            const Vertex q[6] = {{l, t, 0, 1, b.colour}, {r, t, 0, 1, b.colour},  {l, bt, 0, 1, b.colour},
                                 {r, t, 0, 1, b.colour}, {r, bt, 0, 1, b.colour}, {l, bt, 0, 1, b.colour}};
            triangles.insert(triangles.end(), q, q + 6);
        }
        for (const Shape& s : lines) {
            segments.push_back({float(s.x1), float(s.y1), 0, 1, s.colour});
            segments.push_back({float(s.x2), float(s.y2), 0, 1, s.colour});
        }
        device->BeginScene();
        device->SetTexture(0, nullptr);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        // Every vertex has z 0, so without depth testing the draw order decides and lines land
        // over boxes.
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        // The count is in primitives, two triangles per box. The call is done with the memory when
        // it returns, so the next frame may overwrite the vector.
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kBoxes * 2, triangles.data(), sizeof(Vertex));
        device->DrawPrimitiveUP(D3DPT_LINELIST, kLines, segments.data(), sizeof(Vertex));
        Finish(state, device);
    }
}
BENCHMARK(BM_BoxesAndLinesAsOneVertexArray)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
