// The Direct3D 9 device on a GL 3.3 core context: back buffer and depth-stencil as a
// framebuffer object of the mode's size, presents copied (scaled) into the window, device
// loss and reset, render targets and the state the engine sets and reads back.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "platform/d3d9/device_internal.h"
#include "platform/d3d9/dxt.h"
#include "platform/d3d9/light_rules.h"

namespace vantor::d3d9 {

namespace {

// Bytes of every level of a texture (levels 0: the whole chain), each level halving every
// side down to 1; faces times that for a cube.
uint64_t ChainBytes(D3DFORMAT format, UINT width, UINT height, UINT depth, UINT levels, UINT faces = 1) {
    // Each image size is widened to 64 bits before multiplying, so the total of a large cube or
    // volume stays comparable with the callers' memory limit. A 4x2 image of depth 1 adds its 4x2,
    // 2x1 and 1x1 levels; asking for 10 levels gives the same sum, because the loop ends at 1x1x1
    // whatever the count.
    uint64_t total = 0;
    for (UINT level = 0; levels == 0 || level < levels; ++level) {
        total += uint64_t(FormatImageBytes(format, width, height)) * depth * faces;
        // With levels 0 the loop condition stays true, so this test is the one way out of the
        // loop. It comes after the sum, so the 1x1x1 level itself is counted.
        if (width == 1 && height == 1 && depth == 1) break;
        width = std::max(1u, width / 2), height = std::max(1u, height / 2), depth = std::max(1u, depth / 2);
    }
    return total;
}

// Creation calls answer in results, never by exception: a resource whose memory cannot be
// had is refused the way a device out of memory refuses it.
template <typename Make>
HRESULT Made(Make make) {
    // The callers pass a lambda that news the resource and stores it through their out pointer.
    // The store happens after construction, so when memory runs out the out pointer still holds
    // the null the caller wrote earlier. Only bad_alloc becomes a result; an exception of another
    // type passes through.
    try {
        make();
        return D3D_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Direct3D passes float render states as the raw bits in a DWORD. 1.f becomes 0x3F800000 here,
// where a numeric cast would store the integer 1. The memcpy reads the bits without breaking the
// aliasing rules.
inline DWORD FloatBits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Returns the shader's GL name, owned by the caller, or 0 after logging the compiler's message and
// deleting the failed object. LinkProgram relies on 0 meaning failure. The context must be
// current.
GLuint CompileShader(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        SDL_Log("device shader failed to compile: %s", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Four vertices drawn as a strip need no vertex buffer: the two low bits of gl_VertexID give the
// corners (0,0), (1,0), (0,1) and (1,1). The source's first row lands on GL's lowest row, which is
// right for the window image, because that is kept top row first like the back buffer.
const char* kPresentVertex = R"(#version 330 core
uniform vec4 uSource; // u0, v0, u1, v1 of the back buffer
out vec2 vCoord;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    vCoord = mix(uSource.xy, uSource.zw, corner);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Each channel looks up its own ramp entry: 0.5 becomes int(127.5 + 0.5) = 128 and reads entry
// 128. An entry of 0x80FF comes out as 128/255, its low byte dropped. texelFetch reads exact
// entries, so neighbouring ramp values do not blend.
const char* kPresentFragment = R"(#version 330 core
uniform sampler2D uImage;
uniform sampler2D uGamma; // 256 x 1, the ramp of each channel
in vec2 vCoord;
out vec4 outColor;
void main() {
    vec3 c = texture(uImage, vCoord).rgb;
    ivec3 i = ivec3(c * 255.0 + 0.5);
    vec3 ramp = vec3(texelFetch(uGamma, ivec2(i.r, 0), 0).r, texelFetch(uGamma, ivec2(i.g, 0), 0).g,
                     texelFetch(uGamma, ivec2(i.b, 0), 0).b);
    // The display takes the high byte of each 16-bit ramp entry.
    outColor = vec4(floor(floor(ramp * 65535.0 + 0.5) / 256.0) / 255.0, 1.0);
}
)";

}  // namespace

// Returns a program the caller owns, or 0 with no GL object left behind. All the stages are
// compiled before the result is tested, so one call logs the errors of each stage that fails. A
// null geometrySource means a program without a geometry stage.
GLuint LinkProgram(const char* vertexSource, const char* fragmentSource, const char* geometrySource) {
    GLuint vs = CompileShader(GL_VERTEX_SHADER, vertexSource);
    GLuint fs = CompileShader(GL_FRAGMENT_SHADER, fragmentSource);
    GLuint gs = geometrySource ? CompileShader(GL_GEOMETRY_SHADER, geometrySource) : 0;
    if (!vs || !fs || (geometrySource && !gs)) {
        if (vs) glDeleteShader(vs);
        if (fs) glDeleteShader(fs);
        if (gs) glDeleteShader(gs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    if (gs) glAttachShader(program, gs);
    // Locations take effect at the next link, so they have to be bound before glLinkProgram.
    // Giving the same name the same location in each program lets one vertex array layout serve
    // them all. Names a shader does not declare are ignored by GL.
    glBindAttribLocation(program, 0, "inPosition");
    glBindAttribLocation(program, 1, "inNormal");
    glBindAttribLocation(program, 2, "inDiffuse");
    glBindAttribLocation(program, 3, "inSpecular");
    glBindAttribLocation(program, 4, "inPointSize");
    glBindAttribLocation(program, 13, "inBlendWeight");
    glBindAttribLocation(program, 14, "inBlendIndices");
    glBindAttribLocation(program, GLuint(kTangentSlot), "inTangent");
    glBindAttribLocation(program, GLuint(AttributeLocation(kBinormalSlot)), "inBinormal");
    // Texture coordinates take the locations from 5 up: inTex0 is 5, inTex2 is 7. Location 13
    // belongs to inBlendWeight, so this numbering has room for eight stages; more would collide
    // with it.
    for (int i = 0; i < kMaxStages; ++i) {
        std::string name = "inTex" + std::to_string(i);
        glBindAttribLocation(program, static_cast<GLuint>(5 + i), name.c_str());
    }
    glBindFragDataLocation(program, 0, "outColor");
    glLinkProgram(program);
    // The program keeps attached shaders alive, so deleting them here only marks them; GL frees
    // them together with the program. It is done before the link status is read so that both
    // outcomes share it.
    glDeleteShader(vs);
    glDeleteShader(fs);
    if (gs) glDeleteShader(gs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        SDL_Log("device program failed to link: %s", log);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Does no GL work, since there is no context yet and a constructor cannot answer with a result;
// Initialize does the part that can fail. Only the flags and a gamma ramp that changes nothing are
// set up.
Device::Device(Direct3D* direct3D, HWND focusWindow, DWORD behaviorFlags)
    : direct3D_(ComRef<Direct3D>::Share(direct3D)), focusWindow_(focusWindow), behaviorFlags_(behaviorFlags) {
    softwareVertexProcessing_ = (behaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
    for (int i = 0; i < 256; ++i) {
        // 257 is 0x101, so the index is repeated in both bytes: 128 gives 0x8080 and 255 gives the
        // full 65535. The high byte equals the index, which is what SetGammaRamp takes for an
        // identity ramp.
        WORD v = static_cast<WORD>(i * 257);
        gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = v;
    }
}

// GL calls go to whichever context is current on the thread, so entry points that issue them come
// through here first. Helpers such as UploadGammaRamp, EnsureWindowTarget and BindDrawFramebuffer
// do not, and rely on their callers having done it.
void Device::MakeCurrent() { MakeContextCurrent(window_, context_); }

// Works on a copy of the parameters: the defaults are filled in first, then checked, and the
// caller's structure is written only once a context is current. A call refused before that leaves
// the caller's values as they were. The device is usable only if this returns success.
HRESULT Device::Initialize(D3DPRESENT_PARAMETERS* parameters) {
    D3DPRESENT_PARAMETERS p = *parameters;
    HWND target = p.hDeviceWindow ? p.hDeviceWindow : focusWindow_;
    window_ = ResolveDeviceWindow(target);
    int windowW = 0, windowH = 0;
    if (window_) SDL_GetWindowSize(window_, &windowW, &windowH);
    // A size of 0 asks for the window's own size: with an 800x600 window, 0x0 becomes 800x600.
    // Without a window, or with one that reports no size, it becomes 640x480. Each side is filled
    // in separately.
    if (p.BackBufferWidth == 0) p.BackBufferWidth = windowW > 0 ? static_cast<UINT>(windowW) : 640;
    if (p.BackBufferHeight == 0) p.BackBufferHeight = windowH > 0 ? static_cast<UINT>(windowH) : 480;
    // Tested after the defaults, so that a size taken from the window is held to the same limit.
    // No context exists yet, so the refusals from here down to the swap effect have nothing to
    // undo.
    if (p.BackBufferWidth > 8192 || p.BackBufferHeight > 8192) return D3DERR_INVALIDCALL;
    if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = direct3D_->desktopMode().Format;
    if (FormatBytesPerPixel(p.BackBufferFormat) == 0 || IsDepthFormat(p.BackBufferFormat)) return D3DERR_INVALIDCALL;
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    if (p.EnableAutoDepthStencil && !IsDepthFormat(p.AutoDepthStencilFormat)) return D3DERR_INVALIDCALL;
    if (p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;

    if (window_) context_ = CreateGlContext(window_);
    if (!context_) {
        // No window of its own (or not a GL one): render into a hidden window of our own.
        if (window_) SDL_Log("device: no GL context on the window (%s); drawing off screen", SDL_GetError());
        window_ = CreateHiddenGlWindow(static_cast<int>(p.BackBufferWidth), static_cast<int>(p.BackBufferHeight));
        if (!window_) return D3DERR_NOTAVAILABLE;
        // Ownership is noted before the second context is tried, so the destructor destroys the
        // hidden window even if that attempt fails. The flag also keeps ApplyScreenMode from
        // making this window full screen.
        ownsWindow_ = true;
        context_ = CreateGlContext(window_);
        if (!context_) return D3DERR_NOTAVAILABLE;
    }
    MakeCurrent();
    // Stored before the calls that follow, because ApplySwapInterval, ApplyScreenMode and
    // CreateImplicitSurfaces read parameters_ and not the local copy.
    parameters_ = p;
    *parameters = p;
    ApplySwapInterval();
    ApplyScreenMode();

    glGenFramebuffers(1, &drawFramebuffer_);
    glGenFramebuffers(1, &readFramebuffer_);
    glGenVertexArrays(1, &vao_);
    glGenVertexArrays(1, &emptyVao_);
    glGenBuffers(1, &streamingVbo_);
    glGenBuffers(1, &streamingIbo_);
    glGenSamplers(kMaxSamplers, glSamplers_.data());
    // A core context needs a vertex array bound to set attributes or draw. vao_ stays bound for
    // the engine's draws; emptyVao_ is for Present, whose vertices come from gl_VertexID alone,
    // and Present binds vao_ again when it is done.
    glBindVertexArray(vao_);
    glFrontFace(GL_CCW);
    // Direct3D takes a flat-shaded triangle's colour from its first vertex, while GL uses the last
    // one unless told otherwise.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // Lets the vertex program give each point its size through gl_PointSize; without it GL would
    // use the one fixed size of glPointSize.
    glEnable(GL_PROGRAM_POINT_SIZE);
    // Rendering runs top row first, so Direct3D's sprite origin (top left) is GL's lower left.
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    GLfloat anisotropy = 1.f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    // A failed query leaves anisotropy at the 1 set above, and reading the error here keeps it
    // from being taken for the error of a later call.
    glGetError();  // the query fails where the extension is missing
    maxAnisotropy_ = std::max(1.f, anisotropy);
    GLint extensions = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    // A core context has no single extension string, so the names are read one at a time by index.
    // The loop stops at the first match; without one s3tc_ stays false and KeepsDxtBlocks answers
    // false.
    for (GLint i = 0; i < extensions && !s3tc_; ++i) {
        const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        s3tc_ = name && std::strcmp(name, "GL_EXT_texture_compression_s3tc") == 0;
    }

    presentProgram_ = LinkProgram(kPresentVertex, kPresentFragment, nullptr);
    if (!presentProgram_) return D3DERR_NOTAVAILABLE;
    presentSourceRect_ = glGetUniformLocation(presentProgram_, "uSource");
    // Sampler uniforms belong to the program and keep their values, so setting them once is
    // enough. Units 0 and 1 must agree with the units to which PresentRect binds the back buffer
    // and the ramp.
    glUseProgram(presentProgram_);
    glUniform1i(glGetUniformLocation(presentProgram_, "uImage"), 0);
    glUniform1i(glGetUniformLocation(presentProgram_, "uGamma"), 1);
    glUseProgram(0);
    glGenTextures(1, &gammaTexture_);
    glBindTexture(GL_TEXTURE_2D, gammaTexture_);
    // The default minifying filter wants mipmaps, and a texture of a single level would then be
    // incomplete and not readable. UploadGammaRamp gives it that one level.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    UploadGammaRamp();

    HRESULT result = CreateImplicitSurfaces();
    if (FAILED(result)) return result;
    // Ends in ResetGlStateCache, so the first draw does not trust what the setup above left bound.
    // It comes after the surfaces because its viewport and scissor cover the back buffer.
    SetDefaultState();
    windowKeepsBuffers_ = ProbeWindowBuffers();
    const char* driver = SDL_GetCurrentVideoDriver();
    // False only under SDL's offscreen driver; an unknown driver counts as seen. When false,
    // ShowWindowImage skips the flip into the window and Present may put off its copy.
    windowSeen_ = !driver || std::strcmp(driver, "offscreen") != 0;
    UpdateWindowTarget();
    WarmPrograms();
    // The device is announced last, after each step that can fail. The destructor calls DeviceGone
    // in either case, so the hooks must accept that call for a device they were not told about.
    hooks::SetLiveDevice(this);
    return D3D_OK;
}

// True only when Initialize found the S3TC extension and the hook does not force decoding. The
// hook is asked on each call, so the answer can change during a run.
bool Device::KeepsDxtBlocks() const { return s3tc_ && !hooks::DxtDecodeForced(); }

void Device::ApplySwapInterval() {
    // Wait for the display's refresh when asked to; off screen there is none to wait for.
    const char* driver = SDL_GetCurrentVideoDriver();
    bool offscreen = driver && std::strcmp(driver, "offscreen") == 0;
    // SDL applies the interval to the current context, so Initialize and Reset make it current
    // first. Every value but IMMEDIATE gives 1, the zero of the default interval included.
    SDL_GL_SetSwapInterval(!offscreen && parameters_.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE ? 1 : 0);
}

// Switches only when the window's state differs from what parameters_ asks for, so a Reset that
// keeps the mode does not touch the window. The device's own hidden window is left alone.
void Device::ApplyScreenMode() {
    if (!window_ || ownsWindow_) return;
    // A full-screen device takes the whole display (desktop full screen: Present scales the
    // back buffer to it); a windowed one gives the window back at the size it had before.
    const bool fullScreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    // SDL's desktop full-screen flag contains the plain full-screen bit, so the test above
    // recognises both kinds. A refused switch is logged and not treated as an error: Present
    // scales to whatever drawable size the window has.
    if (!parameters_.Windowed && !fullScreen) {
        if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
            SDL_Log("device: full screen refused (%s); staying in the window", SDL_GetError());
    } else if (parameters_.Windowed && fullScreen) {
        SDL_SetWindowFullscreen(window_, 0);
    }
}

void Device::FinalRelease() {
    // The last reference is gone.
    delete this;
}

// Whatever owns GL objects has to go before DestroyGlContext: first the state and the waiting
// draws that refer to resources, then the device's own surfaces, then the resources the engine
// still holds, then the arenas, the programs and the remaining names. Changing the order would
// delete names with no context current.
Device::~Device() {
    if (context_) {
        MakeCurrent();
        hooks::DeviceGone(this);
        recording_.Reset();
        for (auto& texture : state_.textures) texture.Reset();
        // Waiting draws are dropped rather than issued, and that happens before the state releases
        // the buffers and textures they may refer to.
        batch_ = Batch{};
        DiscardPendingDraws();
        // The bound buffers and declaration go while the context still stands.
        state_ = DeviceState{};
        ReleaseImplicitSurfaces();
        // Whatever the engine still holds loses its GL objects with the context.
        auto tracked = tracked_;
        // Walks a copy of the list, so a resource that takes itself off tracked_ while detaching
        // does not disturb the loop.
        for (TrackedResource* resource : tracked) resource->DetachFromDevice();
        tracked_.clear();
        // The arenas' stores go after the resources have been detached, because deleting a store
        // voids the ranges of the buffers placed in it.
        vertexArena_.ReleaseGl();
        indexArena_.ReleaseGl();
        for (auto& entry : programs_) glDeleteProgram(entry.second.program);
        for (auto& entry : shaderPrograms_) glDeleteProgram(entry.second.program);
        vertexShader_.Reset();
        pixelShader_.Reset();
        if (presentProgram_) glDeleteProgram(presentProgram_);
        glDeleteTextures(1, &gammaTexture_);
        if (windowTexture_) glDeleteTextures(1, &windowTexture_);
        if (windowFramebuffer_) glDeleteFramebuffers(1, &windowFramebuffer_);
        glDeleteFramebuffers(1, &drawFramebuffer_);
        glDeleteFramebuffers(1, &readFramebuffer_);
        glDeleteVertexArrays(1, &vao_);
        glDeleteVertexArrays(1, &emptyVao_);
        glDeleteBuffers(1, &streamingVbo_);
        glDeleteBuffers(1, &streamingIbo_);
        glDeleteSamplers(kMaxSamplers, glSamplers_.data());
        DestroyGlContext(context_);
    } else {
        hooks::DeviceGone(this);
    }
    // Only the hidden window made by Initialize is destroyed, and only after its context. A window
    // that came from the engine remains the engine's.
    if (ownsWindow_ && window_) SDL_DestroyWindow(window_);
}

// Makes the back buffer and, if asked for, the depth-stencil surface from parameters_, and makes
// them the current targets. The target slots are written directly, without HoldSurface, so they
// must be empty on entry; ReleaseImplicitSurfaces leaves them that way before a Reset.
HRESULT Device::CreateImplicitSurfaces() {
    backBuffer_ = ComRef<Surface>::Adopt(new Surface(this, Surface::Kind::ColorTarget, parameters_.BackBufferWidth,
                                                     parameters_.BackBufferHeight, parameters_.BackBufferFormat,
                                                     D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
                                                     (parameters_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0));
    // The container marks the surface as the device's own. HoldSurface tests it to decide whether
    // a target slot counts a reference, so it has to be set before the surface can pass through
    // there.
    backBuffer_->SetContainer(this);
    renderTarget_ = backBuffer_.Get();
    if (parameters_.EnableAutoDepthStencil) {
        autoDepth_ = ComRef<Surface>::Adopt(
            new Surface(this, Surface::Kind::DepthStencil, parameters_.BackBufferWidth, parameters_.BackBufferHeight,
                        parameters_.AutoDepthStencilFormat, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, false));
        autoDepth_->SetContainer(this);
        depthStencil_ = autoDepth_.Get();
    }
    // Stands for no known binding, so BindDrawFramebuffer attaches the new surfaces instead of
    // taking the framebuffer for bound already. The completeness check then looks at these
    // attachments and not at older ones.
    gl_.framebuffer = ~0u;
    BindDrawFramebuffer();
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return D3DERR_OUTOFVIDEOMEMORY;
    return D3D_OK;
}

void Device::ReleaseImplicitSurfaces() {
    // A present still to be copied takes its pixels before the back buffer goes.
    CopyWaitingPresent();
    // What the window held of them goes with them.
    FaceWindow(false);
    colorInWindow_ = depthInWindow_ = windowShowsFrame_ = false;
    drawsIntoWindow_ = false;
    // Both slots are emptied before the loop below clears the containers. HoldSurface knows the
    // device's own surfaces by their container; with that gone it would release a reference it had
    // not taken. A target of the engine's gives back its reference here.
    HoldSurface(renderTarget_, nullptr);
    HoldSurface(depthStencil_, nullptr);
    for (ComRef<Surface>* implicit : {&backBuffer_, &autoDepth_}) {
        if (!*implicit) continue;
        (*implicit)->SetContainer(nullptr);  // its own count again, so the release frees it
        implicit->Reset();
    }
}

// Counted by hand, not a ComRef: the target slots also hold the device's own surfaces, whose
// counts are the device's, and a reference of those would keep the device alive.
void Device::HoldSurface(Surface*& slot, Surface* surface) {
    // Setting the same surface again keeps both the count and the bound framebuffer. Otherwise the
    // slot already holds the new surface when the old one is released, so it does not point at a
    // surface that this release frees.
    if (slot == surface) return;
    if (surface && surface->Container() != this) surface->AddRef();
    Surface* old = slot;
    slot = surface;
    if (old && old->Container() != this) old->Release();  // by hand: see above
    gl_.framebuffer = ~0u;
}

// Attaches the current targets to drawFramebuffer_ and binds it, unless drawing goes to the
// window's own framebuffer or the cache says it is bound. The cache knows nothing of the
// attachments, so code that changes a target or its texture must set gl_.framebuffer to ~0u, as
// HoldSurface, ColorFill and Present do.
void Device::BindDrawFramebuffer() {
    if (BindWindowFramebuffer() || gl_.framebuffer == drawFramebuffer_) {
        return;
    }
    // Each argument tells whether the slot holds the device's own surface, whose pixels may still
    // be in the window's framebuffer. They have to be moved into that surface before drawing goes
    // on in drawFramebuffer_.
    MoveOutOfWindow(renderTarget_ == backBuffer_.Get(), depthStencil_ && depthStencil_ == autoDepth_.Get());
    // The back buffer is about to change: a present still to be copied takes its pixels first.
    if (renderTarget_ == backBuffer_.Get()) CopyWaitingPresent();
    FaceWindow(false);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer_);
    if (renderTarget_ && renderTarget_->glTexture())
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, renderTarget_->glImageTarget(),
                               renderTarget_->glTexture(), renderTarget_->glLevel());
    else glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    // Attaching renderbuffer 0 detaches what was there. Without that, the depth buffer of an
    // earlier target would stay attached after SetDepthStencilSurface was given null.
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              depthStencil_ ? depthStencil_->glRenderbuffer() : 0);
    gl_.framebuffer = drawFramebuffer_;
}

// Starts from a fresh DeviceState and writes the Direct3D defaults over it; a state not named
// below keeps what the fresh one holds. Initialize and Reset call it once parameters_ is final,
// because the depth test, the viewport and the scissor are taken from there.
void Device::SetDefaultState() {
    for (auto& texture : state_.textures) texture.Reset();
    batch_ = Batch{};
    DiscardPendingDraws();
    state_ = DeviceState{};
    layoutDirty_ = true;
    auto& rs = state_.renderStates;
    // The depth test starts on only when the device made a depth buffer itself. An engine that
    // sets its own depth surface has to turn the test on.
    rs[D3DRS_ZENABLE] = parameters_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGEND] = FloatBits(1.f);
    rs[D3DRS_FOGDENSITY] = FloatBits(1.f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_POINTSIZE] = FloatBits(1.f);
    rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.f);
    rs[D3DRS_POINTSCALE_A] = FloatBits(1.f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_PATCHEDGESTYLE] = 0;
    rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.f);
    rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
        rs[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    rs[D3DRS_POSITIONDEGREE] = 3;
    rs[D3DRS_NORMALDEGREE] = 1;
    rs[D3DRS_MINTESSELLATIONLEVEL] = rs[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1.f);
    rs[D3DRS_ADAPTIVETESS_Z] = FloatBits(1.f);
    rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    // In stage 0 the current colour is the diffuse one, so the defaults draw texture times diffuse
    // with the texture's alpha. The later stages start disabled. Each stage reads the coordinate
    // set of its own number.
    for (int stage = 0; stage < kMaxStages; ++stage) {
        auto& ts = state_.stageStates[stage];
        ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        ts[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(stage);
        ts[D3DTSS_COLORARG0] = ts[D3DTSS_ALPHAARG0] = ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    // Mip filter NONE means that only the top level is sampled until the engine asks for more,
    // even if the texture has a whole chain.
    for (auto& ss : state_.samplerStates) {
        ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        ss[D3DSAMP_MAXANISOTROPY] = 1;
    }
    // The identity is written for each of these transforms, so a later SetTransform finds an entry
    // to compare with. The eight texture transforms have consecutive numbers, so adding i reaches
    // them all.
    const D3DXMATRIX& identity = IdentityTransform();
    state_.transforms.Set(D3DTS_WORLD, identity);
    state_.transforms.Set(D3DTS_VIEW, identity);
    state_.transforms.Set(D3DTS_PROJECTION, identity);
    for (DWORD i = 0; i < 8; ++i) state_.transforms.Set(D3DTS_TEXTURE0 + i, identity);
    state_.viewport = {0, 0, parameters_.BackBufferWidth, parameters_.BackBufferHeight, 0.f, 1.f};
    state_.scissor = {0, 0, static_cast<LONG>(parameters_.BackBufferWidth),
                      static_cast<LONG>(parameters_.BackBufferHeight)};
    ResetGlStateCache();
}

// Forgets what GL is believed to hold, so the next draw sets everything again. It is needed
// wherever GL state was changed without going through the cache, as Present does. The framebuffer
// entry is carried over; a caller that has bound another one must set it to ~0u afterwards.
void Device::ResetGlStateCache() {
    GLuint framebuffer = gl_.framebuffer;
    gl_ = GlCache{};
    gl_.framebuffer = framebuffer;
    renderStatesDirty_ = pipelineDirty_ = true;
    samplerDirty_.fill(true);
    InvalidateTextureBindings();
    boundLayoutVersion_ = ~0ull;
    for (BoundStream& stream : boundStreams_) stream = {};
    currentProgram_ = nullptr;
    BumpAllGroups();
}

// ---------------------------------------------------------------------------------------
// Device status, reset and present

HRESULT Device::TestCooperativeLevel() {
    // During a loss the answer is DEVICELOST until a reset is allowed, then DEVICENOTRESET, which
    // is the engine's cue to call Reset. A successful Reset ends the loss and this returns D3D_OK
    // again.
    if (hooks::LossActive()) return hooks::ResetAllowed() ? D3DERR_DEVICENOTRESET : D3DERR_DEVICELOST;
    return D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D9** direct3D) {
    if (!direct3D) return D3DERR_INVALIDCALL;
    *direct3D = direct3D_.CopyOut();
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
    if (!caps) return D3DERR_INVALIDCALL;
    *caps = direct3D_->caps();
    return D3D_OK;
}

HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
    if (swapChain != 0 || !mode) return D3DERR_INVALIDCALL;
    // A windowed device reports the desktop's mode. A full-screen one reports the back buffer's
    // size and format as if the display had switched to them, with the desktop's refresh rate,
    // because ApplyScreenMode leaves the real display mode alone.
    if (parameters_.Windowed) {
        *mode = direct3D_->desktopMode();
    } else {
        *mode = {parameters_.BackBufferWidth, parameters_.BackBufferHeight, direct3D_->desktopMode().RefreshRate,
                 parameters_.BackBufferFormat};
    }
    return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) {
    // Adapter 0 and the HAL device type are fixed answers; only the window and the flags are what
    // the constructor was given.
    if (!parameters) return D3DERR_INVALIDCALL;
    *parameters = {0, D3DDEVTYPE_HAL, focusWindow_, behaviorFlags_};
    return D3D_OK;
}

// Validates before it changes anything, so a refused call leaves the device and the caller's
// structure as they were. After that the old surfaces go, the new parameters are stored, the
// surfaces are made anew and the state returns to its defaults.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* presentationParameters) {
    if (!presentationParameters) return D3DERR_INVALIDCALL;
    if (hooks::LossActive() && !hooks::ResetAllowed()) return D3DERR_DEVICELOST;
    D3DPRESENT_PARAMETERS p = *presentationParameters;
    int windowW = 0, windowH = 0;
    SDL_GetWindowSize(window_, &windowW, &windowH);
    // The same defaults as in Initialize, so both must change together. The window is measured
    // before ApplyScreenMode, so a size of 0 means the window as it stands before any switch to or
    // from full screen.
    if (p.BackBufferWidth == 0) p.BackBufferWidth = windowW > 0 ? static_cast<UINT>(windowW) : 640;
    if (p.BackBufferHeight == 0) p.BackBufferHeight = windowH > 0 ? static_cast<UINT>(windowH) : 480;
    if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = direct3D_->desktopMode().Format;
    if (p.BackBufferWidth > 8192 || p.BackBufferHeight > 8192 || FormatBytesPerPixel(p.BackBufferFormat) == 0 ||
        IsDepthFormat(p.BackBufferFormat) || (p.EnableAutoDepthStencil && !IsDepthFormat(p.AutoDepthStencilFormat)))
        return D3DERR_INVALIDCALL;
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    // Waiting draws are dropped, not issued: they were meant for a back buffer that is about to
    // go. This comes before ReleaseImplicitSurfaces, so none of them is left waiting on the old
    // targets.
    batch_ = Batch{};
    DiscardPendingDraws();
    MakeCurrent();
    // An unfinished state block and an open scene end here. Otherwise the setters would go on
    // recording after the reset, and the next BeginStateBlock or BeginScene would be refused.
    recording_.Reset();
    inScene_ = false;
    // The old surfaces are released while parameters_ still describes them, because a present that
    // is still waiting is copied out of the back buffer on the way.
    ReleaseImplicitSurfaces();
    parameters_ = p;
    *presentationParameters = p;
    ApplySwapInterval();
    ApplyScreenMode();
    HRESULT result = CreateImplicitSurfaces();
    // Runs after a failure too, so the state matches the new parameters either way. The loss ends
    // only on success; after a failed attempt TestCooperativeLevel goes on reporting it and the
    // engine can try again.
    SetDefaultState();
    if (SUCCEEDED(result)) UpdateWindowTarget();
    if (SUCCEEDED(result)) hooks::EndLoss();
    return result;
}

// Makes the framebuffer that holds the window image, or keeps it when the size is unchanged. False
// means that GL cannot draw into it. The caller needs the context current, and the framebuffer is
// left bound for drawing and reading when it has been remade.
bool Device::EnsureWindowTarget(int width, int height) {
    if (windowFramebuffer_ && width == windowWidth_ && height == windowHeight_) return true;
    if (!windowFramebuffer_) glGenFramebuffers(1, &windowFramebuffer_);
    if (windowTexture_) glDeleteTextures(1, &windowTexture_);
    glGenTextures(1, &windowTexture_);
    glBindTexture(GL_TEXTURE_2D, windowTexture_);
    // The format and filters have to suit a back buffer as well, because Present trades this
    // texture with the back buffer's.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    InvalidateTextureBindings();
    glBindFramebuffer(GL_FRAMEBUFFER, windowFramebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, windowTexture_, 0);
    // A clear obeys the scissor and the colour mask, so both are opened first. The clear matters
    // because a present with a destination rectangle fills only part of the image, and the rest of
    // a new texture has no defined content.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // These GL calls went past the cache, so the matching entries are set to values that force the
    // next draw to apply its own.
    gl_.framebuffer = ~0u;
    gl_.scissor = -1;
    gl_.colorMask = -1;
    windowWidth_ = width;
    windowHeight_ = height;
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Interleaves the three 256-entry tables into one row of RGBA texels, so that the fragment program
// finds the red, green and blue value for a level in a single texture. Needs the context current.
void Device::UploadGammaRamp() {
    std::vector<uint16_t> texels(256 * 4);
    for (int i = 0; i < 256; ++i) {
        texels[i * 4 + 0] = gamma_.red[i];
        texels[i * 4 + 1] = gamma_.green[i];
        texels[i * 4 + 2] = gamma_.blue[i];
        texels[i * 4 + 3] = 65535;
    }
    glBindTexture(GL_TEXTURE_2D, gammaTexture_);
    // The data are 16-bit values, so an alignment of 2 is all they promise. It is put back to 4,
    // GL's default, for the uploads that follow.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16, 256, 1, 0, GL_RGBA, GL_UNSIGNED_SHORT, texels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The bind above replaced the texture of whichever unit was active, so the cached bindings no
    // longer hold.
    InvalidateTextureBindings();
    gammaDirty_ = false;
}

// Draws the source rectangle into the destination through the gamma ramp. Present has to have
// bound the window image's framebuffer, the present program and the empty vertex array, and turned
// off blending, depth, culling and scissor. The destination's top goes to glViewport as it is,
// because the image is kept top row first.
HRESULT Device::PresentRect(const RECT& source, const RECT& dest) {
    float bw = static_cast<float>(parameters_.BackBufferWidth), bh = static_cast<float>(parameters_.BackBufferHeight);
    int dw = dest.right - dest.left, dh = dest.bottom - dest.top;
    // An empty or reversed rectangle shows nothing and is no error. It must stop here, since
    // glViewport refuses negative sizes.
    if (dw <= 0 || dh <= 0 || source.right <= source.left || source.bottom <= source.top) return D3D_OK;
    bool scaled = dw != source.right - source.left || dh != source.bottom - source.top;
    glViewport(dest.left, dest.top, dw, dh);
    // Texture coordinates are fractions of the back buffer: columns 200 to 600 of a width of 800
    // become 0.25 to 0.75.
    glUniform4f(presentSourceRect_, static_cast<float>(source.left) / bw, static_cast<float>(source.top) / bh,
                static_cast<float>(source.right) / bw, static_cast<float>(source.bottom) / bh);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, backBuffer_->glTexture());
    // At equal sizes nearest sampling passes each pixel through unchanged; linear filtering is
    // kept for real scaling. The setting goes into the sampler the engine's stage 0 uses, and
    // Present marks all samplers dirty afterwards, so the engine's own filters return.
    GLint filter = scaled ? GL_LINEAR : GL_NEAREST;
    glSamplerParameteri(glSamplers_[0], GL_TEXTURE_MIN_FILTER, filter);
    glSamplerParameteri(glSamplers_[0], GL_TEXTURE_MAG_FILTER, filter);
    glSamplerParameteri(glSamplers_[0], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(glSamplers_[0], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindSampler(0, glSamplers_[0]);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, gammaTexture_);
    // With no sampler object bound, the ramp texture's own nearest filter applies instead of what
    // a draw left on unit 1.
    glBindSampler(1, 0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    return D3D_OK;
}

// Shows the window image: its rows flipped into the window's own framebuffer, then the swap.
// The off-screen driver's window has no viewer: the image stays in its own framebuffer, where
// the frame captures and read-backs take it, and the frame-sized copy is spared.
void Device::ShowWindowImage(int width, int height) {
    // The destination's rows run from height down to 0, so row 0 of the image lands on GL's top
    // row: in a window 480 high, row 0 goes to row 479. The scissor is off because it would cut
    // the blit.
    if (windowSeen_) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, windowFramebuffer_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    SDL_GL_SwapWindow(window_);
}

// A frame reaches the window in one of three ways: it was drawn in the window's framebuffer and is
// only swapped, its texture is traded with the window image, or it is copied into that image,
// through the gamma ramp if there is one. Each way ends by noting this device as the last
// presenter.
HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND, const RGNDATA*) {
    hooks::RecordPresent(sourceRect, destRect);
    if (hooks::LossActive()) return D3DERR_DEVICELOST;
    // Draws still waiting in the batch belong to this frame, so they have to reach the back buffer
    // before it is shown.
    FlushBatch();
    MakeCurrent();
    int ww = 0, wh = 0;
    // The drawable size is in pixels and can differ from the window's size on a high-density
    // display.
    SDL_GL_GetDrawableSize(window_, &ww, &wh);
    if (ww <= 0 || wh <= 0) return D3D_OK;  // minimised: nothing to show
    UpdateWindowTarget();
    if (colorInWindow_ && !sourceRect && !destRect) {
        // The frame is in the window already.
        windowFrameKept_ = false;
        // The frame is kept before the swap, because the content of the window's back buffer is
        // undefined after it.
        if (hooks::KeepsPresentedFrames()) KeepWindowFrame(ww, wh);
        SDL_GL_SwapWindow(window_);
        presentedStraight_ = windowShowsFrame_ = true;
        gl_.framebuffer = ~0u;  // the next draw into the window ends what it shows
        hooks::SetLastPresenter(this);
        return D3D_OK;
    }
    // The other two ways read the back buffer's texture, so pixels that are still in the window's
    // framebuffer are brought into it first.
    TakeFromWindow(backBuffer_.Get());
    FaceWindow(false);
    presentedStraight_ = windowShowsFrame_ = false;
    if (!EnsureWindowTarget(ww, wh)) return D3DERR_DRIVERINTERNALERROR;
    if (gammaDirty_) UploadGammaRamp();

    LONG bw = static_cast<LONG>(parameters_.BackBufferWidth), bh = static_cast<LONG>(parameters_.BackBufferHeight);
    RECT source = sourceRect ? *sourceRect : RECT{0, 0, bw, bh};
    RECT dest = destRect ? *destRect : RECT{0, 0, ww, wh};
    // The source is limited to the back buffer, so one that lies wholly outside becomes empty: 900
    // to 1000 in a width of 800 turns into 800 to 800 and nothing is copied. The destination is
    // taken as given.
    source.left = std::clamp<LONG>(source.left, 0, bw);
    source.right = std::clamp<LONG>(source.right, 0, bw);
    source.top = std::clamp<LONG>(source.top, 0, bh);
    source.bottom = std::clamp<LONG>(source.bottom, 0, bh);

    // A whole-window present that may discard the back buffer: the back buffer's texture
    // becomes the window image (and the old image the next back buffer), so the frame reaches
    // the window with one blit.
    bool wholeWindow = !sourceRect && !destRect && ww == bw && wh == bh;
    // Trading is ruled out when a ramp has to be applied to the pixels, and for the COPY swap
    // effect, which promises the engine that the back buffer is unchanged after a present.
    if (wholeWindow && gammaIdentity_ && parameters_.SwapEffect != D3DSWAPEFFECT_COPY) {
        backBuffer_->ExchangeTexture(windowTexture_);
        glBindFramebuffer(GL_FRAMEBUFFER, windowFramebuffer_);
        // The framebuffer still has the old texture attached, which now belongs to the back
        // buffer, so the new one has to be attached before the image is shown.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, windowTexture_, 0);
        ShowWindowImage(ww, wh);
        InvalidateTextureBindings();
        ResetGlStateCache();
        // Set after ResetGlStateCache, which carries the old value over. The back buffer has
        // another texture now, so the draw framebuffer must be attached again before the next
        // draw.
        gl_.framebuffer = ~0u;
        hooks::SetLastPresenter(this);
        return D3D_OK;
    }

    // The window image lives in a framebuffer of our own (top row first like the back
    // buffer), so each present only replaces its destination, as a copy swap does.
    glBindFramebuffer(GL_FRAMEBUFFER, windowFramebuffer_);
    // The engine's last draw may have left any of these on, and they would affect the quad
    // PresentRect draws; the scissor would also cut the blit. The cache is reset at the end, so
    // the engine's settings come back with its next draw.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthRange(0.0, 1.0);
    glUseProgram(presentProgram_);
    glBindVertexArray(emptyVao_);
    if (gammaIdentity_) {
        // No ramp to apply: a plain (scaled) copy is cheaper than drawing.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
        // Only the read binding changes; the window image's framebuffer stays bound for drawing
        // and receives the blit.
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backBuffer_->glTexture(), 0);
        bool scaled = dest.right - dest.left != source.right - source.left ||
                      dest.bottom - dest.top != source.bottom - source.top;
        if (source.right > source.left && source.bottom > source.top) {
            if (!windowSeen_) {
                // Nobody sees this window: the copy waits until the image is read or the back
                // buffer changes, and a clear of all of it trades the textures instead.
                presentWaits_ = true;
                // Copied by value, since the caller's rectangles may be gone by the time
                // CopyWaitingPresent does the work.
                waitingSource_ = source;
                waitingDest_ = dest;
            } else {
                glBlitFramebuffer(source.left, source.top, source.right, source.bottom, dest.left, dest.top, dest.right,
                                  dest.bottom, GL_COLOR_BUFFER_BIT, scaled ? GL_LINEAR : GL_NEAREST);
            }
        }
    } else {
        PresentRect(source, dest);
    }

    ShowWindowImage(ww, wh);

    // ResetGlStateCache does not bind a vertex array, so vao_ is put back here; the next draw
    // would otherwise set its attributes on the empty one.
    glBindVertexArray(vao_);
    glBindSampler(0, glSamplers_[0]);
    glActiveTexture(GL_TEXTURE0);
    ResetGlStateCache();
    gl_.framebuffer = ~0u;
    hooks::SetLastPresenter(this);
    return D3D_OK;
}

// Returns the presented image top row first as BGRA with alpha forced to 255, or an empty frame
// when there is nothing to read. A frame swapped straight from the window and not kept is read
// from the window's framebuffer; otherwise the window image is read.
vantor::testing::FramePixels Device::ReadWindowPixels() {
    vantor::testing::FramePixels frame;
    if (presentedStraight_ && !windowFrameKept_) {
        // Presented from the window's framebuffer (bottom row first), which keeps the frame
        // only until the next one is drawn.
        if (!windowShowsFrame_ || !context_) return frame;
        MakeCurrent();
        frame.width = int(parameters_.BackBufferWidth);
        frame.height = int(parameters_.BackBufferHeight);
        std::vector<uint32_t> rows(size_t(frame.width) * size_t(frame.height));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, frame.width, frame.height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
        // GL hands over the window's bottom row first, so the rows are turned over: in a frame 480
        // high, output row 0 comes from row 479.
        frame.pixels.resize(rows.size());
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                frame.pixels[size_t(y) * size_t(frame.width) + size_t(x)] =
                    rows[size_t(frame.height - 1 - y) * size_t(frame.width) + size_t(x)] | 0xFF000000u;
        return frame;
    }
    if (!windowFramebuffer_ || !context_) return frame;
    MakeCurrent();
    // A present put off by Present has not reached the window image yet, so its copy is made
    // before the image is read.
    CopyWaitingPresent();
    frame.width = windowWidth_;
    frame.height = windowHeight_;
    frame.pixels.resize(static_cast<size_t>(windowWidth_) * windowHeight_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, windowFramebuffer_);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, windowWidth_, windowHeight_, GL_BGRA, GL_UNSIGNED_BYTE, frame.pixels.data());
    for (auto& pixel : frame.pixels) pixel |= 0xFF000000u;
    return frame;
}

// Reads a surface, or the given area of it, as BGRA. Waiting draws are issued and pixels still in
// the window are fetched first, so the result includes everything drawn so far. The area is not
// checked here and has to lie within the surface. An empty frame means the surface has no GL
// texture or there is no context.
vantor::testing::FramePixels Device::ReadSurfacePixels(Surface* surface, const RECT* area) {
    vantor::testing::FramePixels frame;
    if (!surface || !surface->glTexture() || !context_) return frame;
    FlushBatch();
    MakeCurrent();
    TakeFromWindow(surface);
    const RECT all{0, 0, LONG(surface->width()), LONG(surface->height())};
    const RECT& r = area ? *area : all;
    frame.width = static_cast<int>(r.right - r.left);
    frame.height = static_cast<int>(r.bottom - r.top);
    frame.pixels.resize(static_cast<size_t>(frame.width) * frame.height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, surface->glImageTarget(), surface->glTexture(),
                           surface->glLevel());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(r.left, r.top, frame.width, frame.height, GL_BGRA, GL_UNSIGNED_BYTE, frame.pixels.data());
    // These formats have no alpha channel, so whatever GL returns for it has no meaning and is
    // replaced by 255. The other formats keep their alpha.
    D3DFORMAT format = surface->format();
    if (format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_R8G8B8 ||
        format == D3DFMT_X8B8G8R8 || format == D3DFMT_X4R4G4B4)
        for (auto& pixel : frame.pixels) pixel |= 0xFF000000u;
    return frame;
}

HRESULT Device::GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // There is one back buffer surface however many were asked for: with a BackBufferCount of 2,
    // indices 0 and 1 return the same surface and index 2 is refused.
    if (swapChain != 0 || backBuffer >= parameters_.BackBufferCount || !backBuffer_) return D3DERR_INVALIDCALL;
    *surface = backBuffer_.CopyOut();
    return D3D_OK;
}

HRESULT Device::GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* rasterStatus) {
    if (swapChain != 0 || !rasterStatus) return D3DERR_INVALIDCALL;
    *rasterStatus = {FALSE, 0};
    return D3D_OK;
}

// Only stores the ramp. The texture is uploaded by the next Present that does not go straight from
// the window, so several changes between frames cost one upload.
void Device::SetGammaRamp(UINT swapChain, DWORD, const D3DGAMMARAMP* ramp) {
    if (swapChain != 0 || !ramp) return;
    gamma_ = *ramp;
    gammaDirty_ = true;
    gammaIdentity_ = true;
    // Compares the high bytes alone, because the present program uses nothing else: 0x8000 and
    // 0x80FF both count as unchanged at index 128. A ramp that passes lets Present use the trade
    // or the plain copy.
    for (int i = 0; i < 256; ++i)
        if ((gamma_.red[i] >> 8) != i || (gamma_.green[i] >> 8) != i || (gamma_.blue[i] >> 8) != i)
            gammaIdentity_ = false;
}

void Device::GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) {
    if (swapChain != 0 || !ramp) return;
    *ramp = gamma_;
}

// ---------------------------------------------------------------------------------------
// Resource creation

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE*) {
    // The out pointer is nulled before any other check, so a refused call leaves null behind. The
    // memory limit is tested last, on sizes and a format already known to be valid, and before the
    // constructor allocates. The other creation calls follow the same order.
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const D3DCAPS9 caps = direct3D_->caps();
    if (width == 0 || height == 0 || width > caps.MaxTextureWidth || height > caps.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    // Hardware that wants power-of-two sides refuses others unless it allows them conditionally.
    auto powerOfTwo = [](UINT v) { return (v & (v - 1)) == 0; };
    // v & (v - 1) clears the lowest set bit, so it gives 0 only for a power of two: 256 & 255 is
    // 0, 300 & 299 is 296. Zero would pass as well, but it was refused above.
    if ((caps.TextureCaps & D3DPTEXTURECAPS_POW2) && !(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) &&
        (!powerOfTwo(width) || !powerOfTwo(height)))
        return D3DERR_INVALIDCALL;
    HRESULT check = CheckTextureUsage(D3DRTYPE_TEXTURE, usage, format, pool);
    if (FAILED(check)) return check;
    if (ChainBytes(format, width, height, 1, levels) > kTextureMemoryBytes) return D3DERR_OUTOFVIDEOMEMORY;
    return Made([&] { *texture = new Texture(this, width, height, levels, usage, format, pool); });
}

// The rules that the flat, cube and volume creation calls share. A texture that is drawn into or
// is dynamic has to be in the default pool.
HRESULT CheckTextureUsage(D3DRESOURCETYPE type, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
    if (!IsTextureFormatSupported(format)) return D3DERR_INVALIDCALL;
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC)) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    // Formats stored in blocks have no size per pixel, so FormatBytesPerPixel gives 0 and they
    // cannot be render targets.
    if ((usage & D3DUSAGE_RENDERTARGET) && FormatBytesPerPixel(format) == 0) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) && pool == D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    // Volumes are sampled, not drawn into, and keep no block formats.
    if (type == D3DRTYPE_VOLUMETEXTURE &&
        ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP)) || FormatBytesPerPixel(format) == 0))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT Device::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** cubeTexture, HANDLE*) {
    if (!cubeTexture) return D3DERR_INVALIDCALL;
    *cubeTexture = nullptr;
    const D3DCAPS9 caps = direct3D_->caps();
    if (!(caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) || edgeLength == 0 || edgeLength > caps.MaxTextureWidth)
        return D3DERR_INVALIDCALL;
    if ((caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP_POW2) && (edgeLength & (edgeLength - 1))) return D3DERR_INVALIDCALL;
    HRESULT check = CheckTextureUsage(D3DRTYPE_CUBETEXTURE, usage, format, pool);
    if (FAILED(check)) return check;
    // The six faces all count: the top level of a 256-pixel cube with 4 bytes per pixel takes 256
    // x 256 x 4 x 6 = 1572864 bytes, and the smaller levels add to that.
    if (ChainBytes(format, edgeLength, edgeLength, 1, levels, 6) > kTextureMemoryBytes) return D3DERR_OUTOFVIDEOMEMORY;
    FlushBatch();
    return Made([&] { *cubeTexture = new CubeTexture(this, edgeLength, levels, usage, format, pool); });
}

HRESULT Device::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                    D3DPOOL pool, IDirect3DVolumeTexture9** volumeTexture, HANDLE*) {
    if (!volumeTexture) return D3DERR_INVALIDCALL;
    *volumeTexture = nullptr;
    const D3DCAPS9 caps = direct3D_->caps();
    if (!(caps.TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP) || width == 0 || height == 0 || depth == 0 ||
        width > caps.MaxVolumeExtent || height > caps.MaxVolumeExtent || depth > caps.MaxVolumeExtent)
        return D3DERR_INVALIDCALL;
    HRESULT check = CheckTextureUsage(D3DRTYPE_VOLUMETEXTURE, usage, format, pool);
    if (FAILED(check)) return check;
    // The caps' largest extent on every side is far past the memory there is.
    if (ChainBytes(format, width, height, depth, levels) > kTextureMemoryBytes) return D3DERR_OUTOFVIDEOMEMORY;
    FlushBatch();
    return Made([&] { *volumeTexture = new VolumeTexture(this, width, height, depth, levels, usage, format, pool); });
}

HRESULT Device::UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                              const POINT* destPoint) {
    auto* source = static_cast<Surface*>(sourceSurface);
    auto* dest = static_cast<Surface*>(destSurface);
    // System memory to the default pool, same format, no depth surfaces.
    if (!source || !dest || source == dest || source->device() != this || dest->device() != this ||
        source->pool() != D3DPOOL_SYSTEMMEM || dest->pool() != D3DPOOL_DEFAULT ||
        source->kind() != Surface::Kind::Memory || dest->kind() == Surface::Kind::DepthStencil ||
        source->format() != dest->format() || !source->bits())
        return D3DERR_INVALIDCALL;
    // Without a rectangle the whole source is copied, and without a point it goes to the
    // destination's corner. The copy does not scale, so the destination area is the source
    // rectangle's size moved to that point, and both have to fit.
    RECT r = sourceRect ? *sourceRect : RECT{0, 0, LONG(source->width()), LONG(source->height())};
    POINT at = destPoint ? *destPoint : POINT{0, 0};
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > LONG(source->width()) ||
        r.bottom > LONG(source->height()) || at.x < 0 || at.y < 0 || at.x + (r.right - r.left) > LONG(dest->width()) ||
        at.y + (r.bottom - r.top) > LONG(dest->height()))
        return D3DERR_INVALIDCALL;
    // Block formats store 4x4 pixels as a unit, so a copy has to start on a block corner. Joining
    // the four coordinates with OR tests them in one step: 8 and 6 give 14, whose low bits are not
    // zero, so the call is refused.
    if (dxt::IsBlockFormat(source->format()) && ((r.left | r.top | at.x | at.y) & 3)) return D3DERR_INVALIDCALL;
    FlushBatch();
    dest->CopyFrom(*source, r, at);
    return D3D_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destTexture) {
    BaseTexture* source = AsBaseTexture(sourceTexture);
    BaseTexture* dest = AsBaseTexture(destTexture);
    if (!source || !dest || source->owner() != this || dest->owner() != this || source->kind() != dest->kind() ||
        source->pool() != D3DPOOL_SYSTEMMEM || dest->pool() != D3DPOOL_DEFAULT || source->format() != dest->format())
        return D3DERR_INVALIDCALL;
    FlushBatch();
    HRESULT result = D3D_OK;
    switch (source->kind()) {
        case TextureKind::Flat: {
            auto* from = static_cast<Texture*>(source);
            auto* to = static_cast<Texture*>(dest);
            // The source may have larger levels than the destination. The search finds the source
            // level as wide as the destination's top: for a 256-wide source with 9 levels and a
            // 64-wide destination with 7, first is 2 and the remaining 7 levels are just enough.
            // If no width matches, first ends at the level count and the call is refused.
            UINT first = 0;
            while (first < from->levelCount() && from->level(first)->width() != to->level(0)->width()) ++first;
            if (first == from->levelCount() || from->level(first)->height() != to->level(0)->height() ||
                from->levelCount() - first < to->levelCount())
                return D3DERR_INVALIDCALL;
            for (UINT i = 0; i < to->levelCount(); ++i) {
                Surface* s = from->level(first + i);
                to->level(i)->CopyFrom(*s, {0, 0, LONG(s->width()), LONG(s->height())}, {0, 0});
            }
            break;
        }
        case TextureKind::Cube: {
            auto* from = static_cast<CubeTexture*>(source);
            auto* to = static_cast<CubeTexture*>(dest);
            // Cube faces are square and alike, so the width of face 0 alone decides which level
            // matches.
            UINT first = 0;
            while (first < from->levelCount() && from->face(0, first)->width() != to->face(0, 0)->width()) ++first;
            if (first == from->levelCount() || from->levelCount() - first < to->levelCount()) return D3DERR_INVALIDCALL;
            for (UINT face = 0; face < 6; ++face)
                for (UINT i = 0; i < to->levelCount(); ++i) {
                    Surface* s = from->face(face, first + i);
                    to->face(face, i)->CopyFrom(*s, {0, 0, LONG(s->width()), LONG(s->height())}, {0, 0});
                }
            break;
        }
        case TextureKind::Volume: {
            auto* from = static_cast<VolumeTexture*>(source);
            auto* to = static_cast<VolumeTexture*>(dest);
            UINT first = 0;
            while (first < from->levelCount() && from->level(first)->width() != to->level(0)->width()) ++first;
            if (first == from->levelCount() || from->levelCount() - first < to->levelCount()) return D3DERR_INVALIDCALL;
            for (UINT i = 0; i < to->levelCount(); ++i) {
                Volume* s = from->level(first + i);
                Volume* d = to->level(i);
                if (s->height() != d->height() || s->depth() != d->depth()) return D3DERR_INVALIDCALL;
                // The level's bytes are taken over whole and then sent to GL, with no rectangle or
                // row conversion, so width, height and depth have to agree, as the search and the
                // test above make sure.
                d->bits() = s->bits();
                d->Upload();
            }
            break;
        }
        default: result = D3DERR_INVALIDCALL;
    }
    return result;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** vertexBuffer, HANDLE*) {
    if (!vertexBuffer) return D3DERR_INVALIDCALL;
    *vertexBuffer = nullptr;
    // The limit is 256 MiB, 268435456 bytes. It refuses absurd lengths at once instead of leaving
    // them to a failing allocation.
    if (length == 0 || length > (256u << 20)) return D3DERR_INVALIDCALL;
    return Made([&] { *vertexBuffer = new VertexBuffer(this, length, usage, fvf, pool); });
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** indexBuffer, HANDLE*) {
    if (!indexBuffer) return D3DERR_INVALIDCALL;
    *indexBuffer = nullptr;
    if (length == 0 || length > (256u << 20) || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    return Made([&] { *indexBuffer = new IndexBuffer(this, length, usage, format, pool); });
}

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL lockable,
                                   IDirect3DSurface9** surface, HANDLE*) {
    // The multisample type and quality are accepted but not used: the surface is made with the
    // same constructor as the back buffer.
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || FormatBytesPerPixel(format) == 0 ||
        IsDepthFormat(format))
        return D3DERR_INVALIDCALL;
    if (ChainBytes(format, width, height, 1, 1) > kTextureMemoryBytes) return D3DERR_OUTOFVIDEOMEMORY;
    return Made([&] {
        *surface = new Surface(this, Surface::Kind::ColorTarget, width, height, format, D3DPOOL_DEFAULT,
                               D3DUSAGE_RENDERTARGET, lockable != 0);
    });
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                          IDirect3DSurface9** surface, HANDLE*) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || !IsDepthFormat(format)) return D3DERR_INVALIDCALL;
    return Made([&] {
        *surface = new Surface(this, Surface::Kind::DepthStencil, width, height, format, D3DPOOL_DEFAULT,
                               D3DUSAGE_DEPTHSTENCIL, false);
    });
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE*) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // The row pitch is tested here instead of the bytes per pixel, so block formats, which have no
    // size per pixel, are not refused for that. The managed pool is not allowed for these
    // surfaces.
    if (width == 0 || height == 0 || width > 8192 || height > 8192 || FormatRowPitch(format, 1) == 0 ||
        IsDepthFormat(format) || pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    if (ChainBytes(format, width, height, 1, 1) > kTextureMemoryBytes) return D3DERR_OUTOFVIDEOMEMORY;
    return Made([&] { *surface = new Surface(this, Surface::Kind::Memory, width, height, format, pool, 0, true); });
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) {
    auto* source = static_cast<Surface*>(renderTarget);
    auto* dest = static_cast<Surface*>(destSurface);
    if (!source || !dest || source->kind() != Surface::Kind::ColorTarget || dest->kind() != Surface::Kind::Memory ||
        source->width() != dest->width() || source->height() != dest->height() || !dest->bits())
        return D3DERR_INVALIDCALL;
    // The read comes back as BGRA, top row first and without padding, so row y starts at y times
    // the width. Each row is then converted separately, because the destination has its own format
    // and its pitch may be longer than its pixels.
    vantor::testing::FramePixels pixels = ReadSurfacePixels(source);
    if (pixels.pixels.empty()) return D3DERR_INVALIDCALL;
    for (UINT y = 0; y < dest->height(); ++y)
        ConvertRowFromBgra(dest->format(), reinterpret_cast<const uint8_t*>(&pixels.pixels[size_t(y) * dest->width()]),
                           dest->bits() + size_t(y) * dest->pitch(), static_cast<int>(dest->width()));
    return D3D_OK;
}

HRESULT Device::StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
    auto* source = static_cast<Surface*>(sourceSurface);
    auto* dest = static_cast<Surface*>(destSurface);
    // Default-pool surfaces of this device; into a render target, from a render target or an
    // off-screen plain surface; no depth surfaces; point, linear or no filter.
    if (!source || !dest || source->device() != this || dest->device() != this || source->pool() != D3DPOOL_DEFAULT ||
        dest->pool() != D3DPOOL_DEFAULT || dest->kind() != Surface::Kind::ColorTarget || !dest->glTexture() ||
        source->kind() == Surface::Kind::DepthStencil ||
        (source->kind() == Surface::Kind::Memory && source->parent()) || dxt::IsBlockFormat(source->format()) ||
        (filter != D3DTEXF_NONE && filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR))
        return D3DERR_INVALIDCALL;
    RECT s = sourceRect ? *sourceRect : RECT{0, 0, LONG(source->width()), LONG(source->height())};
    RECT d = destRect ? *destRect : RECT{0, 0, LONG(dest->width()), LONG(dest->height())};
    auto inside = [](const RECT& r, const Surface* surface) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= LONG(surface->width()) &&
               r.bottom <= LONG(surface->height());
    };
    if (!inside(s, source) || !inside(d, dest)) return D3DERR_INVALIDCALL;
    // The rectangles leave out their right and bottom edges, so 0 to 100 and 100 to 200 touch but
    // do not overlap and are allowed. GL leaves the result of an overlapping blit undefined.
    if (source == dest && s.left < d.right && d.left < s.right && s.top < d.bottom && d.top < s.bottom)
        return D3DERR_INVALIDCALL;  // overlapping rectangles of one surface
    FlushBatch();
    MakeCurrent();
    // Either surface may be the back buffer with its pixels in the window's framebuffer. The
    // source needs them to be read, and the destination needs them because the blit may replace
    // only part of it.
    TakeFromWindow(source);
    TakeFromWindow(dest);
    GLuint sourceTexture = source->glTexture(), temporary = 0;
    GLenum sourceTarget = source->glImageTarget();
    GLint sourceLevel = source->glLevel();
    if (source->kind() == Surface::Kind::Memory) {
        // An off-screen plain surface lives in memory: give GL its pixels for the copy.
        std::vector<uint8_t> bgra(size_t(source->width()) * source->height() * 4);
        for (UINT y = 0; y < source->height(); ++y)
            ConvertRowToBgra(source->format(), source->bits() + size_t(y) * source->pitch(),
                             &bgra[size_t(y) * source->width() * 4], int(source->width()));
        glGenTextures(1, &temporary);
        glBindTexture(GL_TEXTURE_2D, temporary);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(source->width()), GLsizei(source->height()), 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, bgra.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        InvalidateTextureBindings();
        sourceTexture = temporary, sourceTarget = GL_TEXTURE_2D, sourceLevel = 0;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, sourceTarget, sourceTexture, sourceLevel);
    // A framebuffer made for this one copy takes the destination, so the attachments of
    // drawFramebuffer_ stay as they are. The binding does change, which is why the cached one is
    // dropped below.
    GLuint temp = 0;
    glGenFramebuffers(1, &temp);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, temp);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, dest->glImageTarget(), dest->glTexture(),
                           dest->glLevel());
    glDisable(GL_SCISSOR_TEST);
    gl_.scissor = -1;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl_.colorMask = -1;
    // Linear filtering is used only when it was asked for and the sizes differ. With no filter,
    // with POINT or at equal sizes the nearest pixel is taken.
    bool scaled = s.right - s.left != d.right - d.left || s.bottom - s.top != d.bottom - d.top;
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, GL_COLOR_BUFFER_BIT,
                      scaled && filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glDeleteFramebuffers(1, &temp);
    if (temporary) glDeleteTextures(1, &temporary);
    gl_.framebuffer = ~0u;
    // If the destination is a level of a texture, that texture is told which level has new
    // content. A stand-alone target has no parent.
    if (BaseTexture* parent = dest->parent()) parent->LevelChanged(UINT(dest->glLevel()));
    return D3D_OK;
}

HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
    auto* target = static_cast<Surface*>(surface);
    // Render targets and off-screen plain surfaces of the default pool.
    if (!target || target->device() != this || target->pool() != D3DPOOL_DEFAULT ||
        target->kind() == Surface::Kind::DepthStencil || (target->kind() == Surface::Kind::Memory && target->parent()))
        return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, LONG(target->width()), LONG(target->height())};
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > LONG(target->width()) ||
        r.bottom > LONG(target->height()))
        return D3DERR_INVALIDCALL;
    FlushBatch();
    if (target->kind() == Surface::Kind::Memory) {
        if (dxt::IsBlockFormat(target->format()) || !target->bits()) return D3DERR_INVALIDCALL;
        // One row of the colour is built once and converted into the surface's format for each
        // line, so the fill works for the formats ConvertRowFromBgra handles. The start of a line
        // is its pitch offset plus left times the bytes per pixel.
        std::vector<uint32_t> row(size_t(r.right - r.left), color);  // A8R8G8B8 is B, G, R, A in memory
        int bytes = FormatBytesPerPixel(target->format());
        for (LONG y = r.top; y < r.bottom; ++y)
            ConvertRowFromBgra(target->format(), reinterpret_cast<const uint8_t*>(row.data()),
                               target->bits() + size_t(y) * target->pitch() + size_t(r.left) * bytes, int(row.size()));
        return D3D_OK;
    }
    if (!target->glTexture()) return D3DERR_INVALIDCALL;
    MakeCurrent();
    // The surface stands in as render target for this clear, so BindDrawFramebuffer does its usual
    // work, including a waiting present if the surface is the back buffer. The slot is written
    // directly, as no reference is needed for the length of the call, and the cached framebuffer
    // is dropped both before and after.
    Surface* saved = renderTarget_;
    renderTarget_ = target;
    gl_.framebuffer = ~0u;
    BindDrawFramebuffer();
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.left, GlRow(r.top, r.bottom - r.top), r.right - r.left, r.bottom - r.top);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The colour is packed as alpha, red, green, blue from the top byte down: 0x80FF4000 clears to
    // red 1, green 64/255, blue 0 and alpha 128/255.
    glClearColor(((color >> 16) & 255) / 255.f, ((color >> 8) & 255) / 255.f, (color & 255) / 255.f,
                 (color >> 24) / 255.f);
    glClear(GL_COLOR_BUFFER_BIT);
    renderTarget_ = saved;
    gl_.framebuffer = ~0u;
    // The scissor and mask set above are not the engine's. Marking them unknown makes the next
    // draw apply the render states again.
    gl_.scissor = gl_.colorMask = -1;
    gl_.scX = -1;
    renderStatesDirty_ = true;
    if (BaseTexture* parent = target->parent()) parent->LevelChanged(UINT(target->glLevel()));
    return D3D_OK;
}

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* renderTarget) {
    auto* surface = static_cast<Surface*>(renderTarget);
    // There is one target slot. Clearing a higher one succeeds, since it is empty anyway, and
    // setting one is refused. Slot 0 cannot be cleared: a null surface fails the next test.
    if (index != 0) return renderTarget ? D3DERR_INVALIDCALL : D3D_OK;
    if (!surface || surface->kind() != Surface::Kind::ColorTarget || !surface->glTexture() || surface->device() != this)
        return D3DERR_INVALIDCALL;
    // Waiting draws were meant for the old target, so they are issued before the slot changes.
    FlushBatch();
    MakeCurrent();
    HoldSurface(renderTarget_, surface);
    // A new target resets the viewport to the whole of it.
    state_.viewport = {0, 0, surface->width(), surface->height(), 0.f, 1.f};
    state_.scissor = {0, 0, LONG(surface->width()), LONG(surface->height())};
    renderStatesDirty_ = true;
    BumpGroup(kTransformGroup);
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** renderTarget) {
    if (!renderTarget) return D3DERR_INVALIDCALL;
    *renderTarget = nullptr;
    if (index != 0 || !renderTarget_) return index == 0 ? D3DERR_NOTFOUND : D3DERR_INVALIDCALL;
    // The caller receives a reference of its own and has to release it, also when the surface is
    // the device's back buffer.
    renderTarget_->AddRef();
    *renderTarget = renderTarget_;
    return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* newZStencil) {
    auto* surface = static_cast<Surface*>(newZStencil);
    if (surface && (surface->kind() != Surface::Kind::DepthStencil || surface->device() != this))
        return D3DERR_INVALIDCALL;
    FlushBatch();
    MakeCurrent();
    // Null is allowed and leaves the device without a depth buffer; Clear then refuses the depth
    // and stencil flags.
    HoldSurface(depthStencil_, surface);
    renderStatesDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) {
    if (!zStencilSurface) return D3DERR_INVALIDCALL;
    *zStencilSurface = nullptr;
    if (!depthStencil_) return D3DERR_NOTFOUND;
    depthStencil_->AddRef();
    *zStencilSurface = depthStencil_;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Scene and clear

HRESULT Device::BeginScene() {
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    // Issues the scene's waiting draws, and glFlush passes the commands on to the GPU without
    // waiting for them to finish, so work can begin before Present.
    FlushBatch();
    MakeCurrent();
    glFlush();
    return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    // Refused before anything is cleared, so a call that asks for colour and depth without a depth
    // surface leaves the colour as it was too.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthStencil_) return D3DERR_INVALIDCALL;
    if (count > 0 && !rects) return D3DERR_INVALIDCALL;
    if (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) return D3DERR_INVALIDCALL;
    FlushBatch();
    MakeCurrent();
    // This has to come before the bind: BindDrawFramebuffer would carry out the waiting copy,
    // which a clear of the whole back buffer can avoid by trading textures.
    TradeWaitingPresent(count, flags);
    BindDrawFramebuffer();
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        mask |= GL_COLOR_BUFFER_BIT;
        // glClear obeys the write masks, so the mask of each cleared buffer is opened here;
        // otherwise a draw state that turns off depth writes would also stop the clear.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(((color >> 16) & 255) / 255.f, ((color >> 8) & 255) / 255.f, (color & 255) / 255.f,
                     (color >> 24) / 255.f);
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        mask |= GL_DEPTH_BUFFER_BIT;
        glDepthMask(GL_TRUE);
        glClearDepth(std::clamp(z, 0.f, 1.f));
    }
    if (flags & D3DCLEAR_STENCIL) {
        mask |= GL_STENCIL_BUFFER_BIT;
        glStencilMask(0xFF);
        glClearStencil(static_cast<GLint>(stencil & 0xFF));
    }
    const D3DVIEWPORT9& vp = state_.viewport;
    LONG vx0 = LONG(vp.X), vy0 = LONG(vp.Y), vx1 = LONG(vp.X + vp.Width), vy1 = LONG(vp.Y + vp.Height);
    glEnable(GL_SCISSOR_TEST);
    auto clearArea = [&](LONG x0, LONG y0, LONG x1, LONG y1) {
        // A clear stays inside the viewport: in one that spans 0 to 640, a rectangle from 600 to
        // 700 clears 600 to 640. One that lies outside comes out empty and is skipped, as
        // glScissor refuses negative sizes.
        x0 = std::max(x0, vx0), y0 = std::max(y0, vy0), x1 = std::min(x1, vx1), y1 = std::min(y1, vy1);
        if (x1 <= x0 || y1 <= y0) return;
        glScissor(x0, GlRow(y0, y1 - y0), x1 - x0, y1 - y0);
        glClear(mask);
    };
    if (count == 0) {
        clearArea(vx0, vy0, vx1, vy1);
    } else {
        for (DWORD i = 0; i < count; ++i) clearArea(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    }
    // The masks and scissor set here are not what the render states say.
    gl_.colorMask = gl_.depthMask = gl_.scissor = -1;
    gl_.scX = -1;
    gl_.stencilValid = false;
    renderStatesDirty_ = true;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Transforms, viewport, material, lights

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    // While a state block is being recorded, the value goes into the block and is marked in its
    // mask, and the device's own state and waiting draws are left alone. The setters whose state a
    // block can hold all follow this pattern.
    if (recording_) {
        recording_->state.transforms.Set(state, *matrix);
        recording_->mask.transforms.insert(state);
        return D3D_OK;
    }
    // The same matrix again changes nothing: no flush, no upload.
    D3DXMATRIX* found = state_.transforms.Find(state);
    if (found && std::memcmp(found, matrix, sizeof *matrix) == 0) return D3D_OK;
    // Waiting indexed draws took their world with them.
    if (state == D3DTS_WORLD) FlushUpBatch();
    else FlushBatch();
    if (found) *found = *matrix;
    else state_.transforms.Set(state, *matrix);
    // Raises only the group that the changed matrix feeds, so that values depending on the others
    // need not be sent again.
    BumpGroup(state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7 ? kTextureMatrixGroup
              : state == D3DTS_WORLD                             ? kWorldGroup
                                                                 : kTransformGroup);
    // Table fog's depth depends on whether the projection is affine; lights are kept in eye space.
    if (state == D3DTS_PROJECTION) BumpGroup(kRenderValueGroup);
    if (state == D3DTS_VIEW) BumpGroup(kLightGroup);
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    *matrix = TransformOf(state);
    return D3D_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    D3DXMATRIX current, given(*matrix), product;
    // Starts from the device's current matrix even while a block is recorded; only the product
    // goes into the block. With row vectors the given matrix, standing on the left, is applied
    // before the current one.
    GetTransform(state, &current);
    D3DXMatrixMultiply(&product, &given, &current);
    return SetTransform(state, &product);
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
    if (!viewport) return D3DERR_INVALIDCALL;
    // A recorded viewport is not checked against the target, because the block may be applied when
    // another target is set.
    if (recording_) {
        recording_->state.viewport = *viewport;
        recording_->mask.viewport = true;
        return D3D_OK;
    }
    // In 64 bits, so that an edge far out does not wrap back inside the target.
    if (renderTarget_ && (uint64_t(viewport->X) + viewport->Width > renderTarget_->width() ||
                          uint64_t(viewport->Y) + viewport->Height > renderTarget_->height() || viewport->Width == 0 ||
                          viewport->Height == 0))
        return D3DERR_INVALIDCALL;
    FlushBatch();
    state_.viewport = *viewport;
    renderStatesDirty_ = true;
    BumpGroup(kTransformGroup);
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = state_.viewport;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.material = *material;
        recording_->mask.material = true;
        return D3D_OK;
    }
    // The comparison is bit by bit, so an equal material costs no flush, while 0 and -0 count as
    // different, which only means an unneeded update.
    if (std::memcmp(&state_.material, material, sizeof *material) == 0) return D3D_OK;
    FlushBatch();
    state_.material = *material;
    BumpGroup(kMaterialGroup);
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    *material = state_.material;
    return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
    if (!light || !LightIsUsable(*light)) return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.lights[index].light = *light;
        recording_->mask.lights.insert(index);
        return D3D_OK;
    }
    FlushBatch();
    // An index not used before gets its slot here. A slot that exists keeps its enabled flag, so
    // replacing the light's values does not switch it on or off.
    LightSlot& slot = state_.lights[index];
    // Whether any enabled light is positional picks the program's code.
    if (slot.enabled && (slot.light.Type == D3DLIGHT_DIRECTIONAL) != (light->Type == D3DLIGHT_DIRECTIONAL))
        pipelineDirty_ = true;
    slot.light = *light;
    BumpGroup(kLightGroup);
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
    auto found = state_.lights.find(index);
    if (!light || found == state_.lights.end()) return D3DERR_INVALIDCALL;
    *light = found->second.light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    // The same steps serve both cases: the lookup and the change act on the block being recorded
    // or on the device's state. Only the device's state needs the flush first and the dirty marks
    // afterwards.
    DeviceState& target = recording_ ? recording_->state : state_;
    auto found = target.lights.find(index);
    if (found == target.lights.end()) {
        // Enabling a light never set gives the default light: white, directional, down +z.
        LightSlot slot;
        slot.light.Type = D3DLIGHT_DIRECTIONAL;
        slot.light.Diffuse = {1.f, 1.f, 1.f, 0.f};
        slot.light.Direction = {0.f, 0.f, 1.f};
        found = target.lights.emplace(index, slot).first;
        if (recording_) recording_->mask.lights.insert(index);
    }
    if (!recording_) FlushBatch();
    found->second.enabled = enable != 0;
    if (recording_) {
        recording_->mask.lightEnables.insert(index);
        return D3D_OK;
    }
    BumpGroup(kLightGroup);
    pipelineDirty_ = true;  // whether any enabled light is positional is in the program key
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
    auto found = state_.lights.find(index);
    if (!enable || found == state_.lights.end()) return D3DERR_INVALIDCALL;
    *enable = found->second.enabled ? 128 : 0;  // any non-zero value means on
    return D3D_OK;
}

HRESULT Device::SetClipPlane(DWORD index, const float* plane) {
    if (!plane || index >= 6) return D3DERR_INVALIDCALL;
    DeviceState& target = recording_ ? recording_->state : state_;
    // The flush has to come before the copy, or waiting draws would be cut by the new plane.
    if (!recording_) FlushBatch();
    std::copy(plane, plane + 4, target.clipPlanes[index].begin());
    if (recording_) recording_->mask.clipPlanes[index] = true;
    else BumpGroup(kTransformGroup);
    return D3D_OK;
}

HRESULT Device::GetClipPlane(DWORD index, float* plane) {
    if (!plane || index >= 6) return D3DERR_INVALIDCALL;
    std::copy(state_.clipPlanes[index].begin(), state_.clipPlanes[index].end(), plane);
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Render, stage and sampler states

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (state >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.renderStates[state] = value;
        recording_->mask.renderStates[state] = true;
        return D3D_OK;
    }
    // Setting a value again is common and would break up the batch for nothing, so it ends here. A
    // real change issues the waiting draws first, because they depend on the old value.
    if (state_.renderStates[state] == value) return D3D_OK;
    FlushBatch();
    state_.renderStates[state] = value;
    MarkRenderState(state);
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (!value || state >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
    *value = state_.renderStates[state];
    return D3D_OK;
}

HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** stateBlock) {
    if (!stateBlock) return D3DERR_INVALIDCALL;
    *stateBlock = nullptr;
    if (type < D3DSBT_ALL || type > D3DSBT_VERTEXSTATE || recording_) return D3DERR_INVALIDCALL;
    // MarkAll chooses which states the block holds according to the type, and Capture then reads
    // their present values. Capturing first would find nothing marked.
    auto* block = new StateBlock(this);
    block->MarkAll(type);
    block->Capture();
    *stateBlock = block;
    return D3D_OK;
}

HRESULT Device::BeginStateBlock() {
    if (recording_) return D3DERR_INVALIDCALL;
    // From here until EndStateBlock or Reset, recording_ is set and the setters write to this
    // block instead of the device.
    recording_ = ComRef<StateBlock>::Adopt(new StateBlock(this));
    return D3D_OK;
}

HRESULT Device::EndStateBlock(IDirect3DStateBlock9** stateBlock) {
    if (!stateBlock) return D3DERR_INVALIDCALL;
    *stateBlock = nullptr;
    // Detaching hands the block to the caller together with the reference the device held, and
    // leaves recording_ empty, which sends the setters back to the device's state.
    if (!recording_) return D3DERR_INVALIDCALL;
    *stateBlock = recording_.Detach();
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD sampler, IDirect3DBaseTexture9** texture) {
    // SamplerSlot turns the sampler number into an index of the state arrays, and a negative
    // result means there is no such sampler. It has to be tested before it is used as an index.
    const int stage = SamplerSlot(sampler);
    if (!texture || stage < 0) return D3DERR_INVALIDCALL;
    *texture = state_.textures[size_t(stage)].CopyOut();
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture) {
    const int stage = SamplerSlot(sampler);
    if (stage < 0) return D3DERR_INVALIDCALL;
    // Only this device's own textures: another context's names mean nothing here.
    BaseTexture* typed = AsBaseTexture(texture);
    if (texture && (!typed || typed->owner() != this)) return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->HoldTexture(stage, texture);
        recording_->mask.textures[stage] = true;
        return D3D_OK;
    }
    ComRef<IDirect3DBaseTexture9>& slot = state_.textures[stage];
    if (slot == texture) return D3D_OK;
    FlushBatch();
    // Looked at before the slot is assigned, since the assignment may release the last reference
    // to the old texture.
    BaseTexture* previous = AsBaseTexture(slot.Get());
    // Only the kind of texture (none, 2D, cube, volume) changes the program.
    auto kindOf = [](BaseTexture* t) { return t && t->valid() ? t->kind() : TextureKind::None; };
    if (stage < kMaxStages && kindOf(previous) != kindOf(typed)) pipelineDirty_ = true;
    slot = ComRef<IDirect3DBaseTexture9>::Share(texture);
    // Every slot is walked up to the last one set: pixel shaders sample s8-s15 too, vertex
    // shaders the slots past them.
    samplerWalk_ = std::max(samplerWalk_, stage + 1);
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    if (!value || stage >= kMaxStages || type >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
    *value = state_.stageStates[stage][type];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= kMaxStages || type >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.stageStates[stage][type] = value;
        recording_->mask.stageStates[stage][type] = true;
        return D3D_OK;
    }
    if (state_.stageStates[stage][type] == value) return D3D_OK;
    FlushBatch();
    state_.stageStates[stage][type] = value;
    // The stage constant is a value passed to the program, so a change only needs sending again.
    // The other states, apart from those for bump mapping, shape the program itself, so another
    // one may have to be chosen.
    if (type == D3DTSS_CONSTANT) BumpGroup(kRenderValueGroup);
    else if (!(type >= D3DTSS_BUMPENVMAT00 && type <= D3DTSS_BUMPENVMAT11) && type != D3DTSS_BUMPENVLSCALE &&
             type != D3DTSS_BUMPENVLOFFSET)
        pipelineDirty_ = true;  // bump mapping is not built: its states change nothing
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD number, D3DSAMPLERSTATETYPE type, DWORD* value) {
    const int sampler = SamplerSlot(number);
    if (!value || sampler < 0 || type >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
    *value = state_.samplerStates[size_t(sampler)][type];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD number, D3DSAMPLERSTATETYPE type, DWORD value) {
    const int sampler = SamplerSlot(number);
    if (sampler < 0 || type >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.samplerStates[sampler][type] = value;
        recording_->mask.samplerStates[sampler][type] = true;
        return D3D_OK;
    }
    if (state_.samplerStates[sampler][type] == value) return D3D_OK;
    FlushBatch();
    // Worked out before the assignment, because it needs the old value too: changing either to or
    // from MIRRORONCE alters the program. A change from WRAP to CLAMP only marks the sampler
    // dirty.
    bool mirrorOnce = (type == D3DSAMP_ADDRESSU || type == D3DSAMP_ADDRESSV || type == D3DSAMP_ADDRESSW) &&
                      (value == D3DTADDRESS_MIRRORONCE ||
                       state_.samplerStates[sampler][type] == D3DTADDRESS_MIRRORONCE);
    state_.samplerStates[sampler][type] = value;
    samplerDirty_[size_t(sampler)] = true;
    samplerWalk_ = std::max(samplerWalk_, sampler + 1);
    if (mirrorOnce) pipelineDirty_ = true;  // mirrored once in the program
    return D3D_OK;
}

HRESULT Device::ValidateDevice(DWORD* numPasses) {
    // The answer is one pass for every combination of states; nothing is examined.
    if (numPasses) *numPasses = 1;
    return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* rect) {
    if (!rect) return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->state.scissor = *rect;
        recording_->mask.scissor = true;
        return D3D_OK;
    }
    FlushBatch();
    state_.scissor = *rect;
    renderStatesDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* rect) {
    if (!rect) return D3DERR_INVALIDCALL;
    *rect = state_.scissor;
    return D3D_OK;
}

HRESULT Device::SetSoftwareVertexProcessing(BOOL software) {
    // Only a device created with mixed vertex processing may switch; for the others the choice
    // made at creation stands.
    if (!(behaviorFlags_ & D3DCREATE_MIXED_VERTEXPROCESSING)) return D3DERR_INVALIDCALL;
    softwareVertexProcessing_ = software != 0;
    return D3D_OK;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration) {
    if (!declaration) return D3DERR_INVALIDCALL;
    *declaration = nullptr;
    if (!elements) return D3DERR_INVALIDCALL;
    std::vector<D3DVERTEXELEMENT9> list;
    // Copies the elements up to and including the end marker, whose stream is 0xFF. The array
    // carries no length, so the search is bounded: after MAXD3DDECLLENGTH elements without a
    // marker the call is refused and nothing further is read.
    for (int i = 0;; ++i) {
        if (i >= MAXD3DDECLLENGTH) return D3DERR_INVALIDCALL;  // no end marker within bounds
        const D3DVERTEXELEMENT9& e = elements[i];
        list.push_back(e);
        if (e.Stream == 0xFF) break;
        // The marker has left the loop by now, since its other fields describe no element. A real
        // element needs a stream the device has, a known type and usage, and an offset that is a
        // multiple of 4.
        if (e.Stream >= kMaxStreams || DeclTypeBytes(e.Type) == 0 || e.Usage > D3DDECLUSAGE_SAMPLE || e.Offset % 4 != 0)
            return D3DERR_INVALIDCALL;
    }
    *declaration = new VertexDeclaration(this, std::move(list));
    return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    auto* typed = static_cast<VertexDeclaration*>(declaration);
    if (typed && typed->owner() != this) return D3DERR_INVALIDCALL;
    if (recording_) {
        // The FVF recorded so far is passed along unchanged, so only the declaration part of the
        // recorded vertex format is replaced.
        recording_->HoldVertexFormat(recording_->state.fvf, typed);
        recording_->mask.vertexFormat = true;
        return D3D_OK;
    }
    if (typed == state_.declaration) return D3D_OK;
    FlushBatch();
    state_.declaration = ComRef<VertexDeclaration>::Share(typed);
    layoutDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) {
    if (!declaration) return D3DERR_INVALIDCALL;
    *declaration = state_.declaration.CopyOut();
    return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
    // A zero FVF names no layout: the declaration stays. Any other FVF replaces it.
    if (recording_) {
        recording_->HoldVertexFormat(fvf, fvf ? nullptr : recording_->state.declaration.Get());
        recording_->mask.vertexFormat = true;
        return D3D_OK;
    }
    // The same FVF again still counts as a change while a declaration is set, because it has to
    // replace that declaration. With FVF 0 the declaration stays in any case, so an equal value
    // changes nothing.
    if (state_.fvf == fvf && (!state_.declaration || fvf == 0)) return D3D_OK;
    FlushBatch();
    // An FVF replaces the declaration; a zero FVF names no layout and keeps it.
    if (fvf) state_.declaration.Reset();
    state_.fvf = fvf;
    layoutDirty_ = true;
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = state_.fvf;
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes,
                                UINT stride) {
    if (streamNumber >= kMaxStreams) return D3DERR_INVALIDCALL;
    auto* buffer = static_cast<VertexBuffer*>(streamData);
    if (buffer && buffer->owner() != this) return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->HoldStream(streamNumber, buffer, offsetInBytes, stride);
        recording_->mask.streams[streamNumber] = true;
        return D3D_OK;
    }
    StreamSource& slot = state_.streams[streamNumber];
    // All three values have to match. A new offset or stride alone changes where vertices are
    // read, even from the same buffer.
    if (slot.buffer == buffer && slot.offset == offsetInBytes && slot.stride == stride) return D3D_OK;
    // Waiting indexed draws hold their GL buffers and places; a buffer released here draws them.
    FlushUpBatch();
    slot = {ComRef<VertexBuffer>::Share(buffer), offsetInBytes, stride};
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData, UINT* offsetInBytes,
                                UINT* stride) {
    if (streamNumber >= kMaxStreams || !streamData || !offsetInBytes || !stride) return D3DERR_INVALIDCALL;
    const StreamSource& slot = state_.streams[streamNumber];
    *streamData = slot.buffer.CopyOut();
    *offsetInBytes = slot.offset;
    *stride = slot.stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indexData) {
    auto* buffer = static_cast<IndexBuffer*>(indexData);
    if (buffer && buffer->owner() != this) return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->HoldIndices(buffer);
        recording_->mask.indices = true;
        return D3D_OK;
    }
    if (buffer == state_.indices) return D3D_OK;
    // As with SetStreamSource, waiting indexed draws already hold what they need, so only the
    // other kind of batch is issued before the index buffer changes.
    FlushUpBatch();
    state_.indices = ComRef<IndexBuffer>::Share(buffer);
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indexData) {
    if (!indexData) return D3DERR_INVALIDCALL;
    *indexData = state_.indices.CopyOut();
    return D3D_OK;
}

}  // namespace vantor::d3d9
