// The back buffer drawn straight into the window's own framebuffer. Copying a frame into the
// window costs as much as drawing a full-screen quad, so while the back buffer is the window's
// size and format (and the gamma ramp is the identity) the device draws the back buffer, with
// the automatic depth-stencil buffer, into the window's framebuffer and a present is only the
// swap. That framebuffer counts rows from the bottom, so while drawing into it the clip origin
// is turned upper left (pictures stand the same way up, triangles keep their facing) and
// viewport, scissor and point-sprite origin are turned with it. Their pixels then live in the
// window, not in the surfaces' own GL objects: whatever reads or writes those objects (locks,
// StretchRect, another target with the same depth buffer, a copying present) has them moved
// back first, and the next draw into the window moves them in again.
#include <SDL2/SDL.h>

#include <cmath>
#include <cstring>

#include "platform/d3d9/device_internal.h"

namespace vantor::d3d9 {

namespace {

bool HasGlExtension(const char* wanted) {
    GLint extensions = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    for (GLint i = 0; i < extensions; ++i) {
        const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (name && std::strcmp(name, wanted) == 0) return true;
    }
    return false;
}

GLint WindowBits(GLenum attachment, GLenum what) {
    GLint bits = 0;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, what, &bits);
    return glGetError() == GL_NO_ERROR ? bits : 0;
}

}  // namespace

// Whether the window can hold the back buffer: a window of a real display (the off-screen
// driver's surface keeps the size it was made with), with 8-bit colour and a 24/8 depth-stencil
// buffer, a way to turn the clip origin, and swaps that keep the back buffer's and the
// depth-stencil buffer's pixels (a copying swap effect relies on it). The last is asked of the
// driver by three swaps of known values; it answers once for the window's life.
bool Device::ProbeWindowBuffers() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (ownsWindow_ || !driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0))
        return false;
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major * 10 + minor < 45 && !HasGlExtension("GL_ARB_clip_control")) return false;
    clipControl_ = reinterpret_cast<PFNGLCLIPCONTROLPROC>(SDL_GL_GetProcAddress("glClipControl"));
    if (!clipControl_) return false;
    glGetError();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl_.framebuffer = ~0u;
    const bool formatFits = WindowBits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE) == 8 &&
                            WindowBits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE) == 8 &&
                            WindowBits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE) == 8 &&
                            WindowBits(GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE) == 24 &&
                            WindowBits(GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE) == 8;
    if (!formatFits) return false;
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    gl_.scissor = gl_.colorMask = gl_.depthMask = -1;
    gl_.stencilValid = false;
    renderStatesDirty_ = true;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    bool kept = true;
    for (int round = 0; round < 3 && kept; ++round) {
        // Near black, as the window is before the first frame.
        const GLubyte red = GLubyte(1 + round);
        const float depth = 0.25f + 0.25f * float(round);
        const GLuint stencil = 0x5Au + GLuint(round);
        glClearColor(red / 255.f, 2 / 255.f, 3 / 255.f, 1.f);
        glClearDepth(depth);
        glClearStencil(GLint(stencil));
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        SDL_GL_SwapWindow(window_);
        GLubyte color[4] = {};
        GLfloat depthRead = -1.f;
        GLuint stencilRead = 0;
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, color);
        glReadPixels(0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depthRead);
        glReadPixels(0, 0, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_INT, &stencilRead);
        kept = glGetError() == GL_NO_ERROR && color[0] == red && color[1] == 2 && color[2] == 3 &&
               std::fabs(depthRead - depth) < 1e-5f && (stencilRead & 0xFF) == stencil;
    }
    return kept;
}

// Whether the device draws into the window now; when it stops, the pixels move out.
void Device::UpdateWindowTarget() {
    int ww = 0, wh = 0;
    if (windowKeepsBuffers_) SDL_GL_GetDrawableSize(window_, &ww, &wh);
    const bool into = windowKeepsBuffers_ && autoDepth_ && gammaIdentity_ &&
                      parameters_.BackBufferFormat == D3DFMT_X8R8G8B8 && ww == int(parameters_.BackBufferWidth) &&
                      wh == int(parameters_.BackBufferHeight);
    if (!into) MoveOutOfWindow(true, true);
    drawsIntoWindow_ = into;
}

// Binds the window's framebuffer when the current target is the back buffer with the automatic
// depth-stencil buffer and the window can hold them; false when it cannot.
bool Device::BindWindowFramebuffer() {
    if (!drawsIntoWindow_ || renderTarget_ != backBuffer_.Get() || !depthStencil_ || depthStencil_ != autoDepth_.Get())
        return false;
    if (gl_.framebuffer == 0) return true;
    MoveIntoWindow();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    FaceWindow(true);
    gl_.framebuffer = 0;
    windowShowsFrame_ = false;
    return true;
}

void Device::TakeFromWindow(const Surface* surface) {
    if (!surface || surface != backBuffer_.Get()) return;
    if (presentWaits_) {
        MakeCurrent();
        CopyWaitingPresent();
    }
    if (!colorInWindow_) return;
    FlushBatch();
    MakeCurrent();
    MoveOutOfWindow(true, false);
}

// Copies between the window's framebuffer and the surfaces' own objects, rows turned over.
namespace {
void CopyRowsOver(GLuint from, GLuint to, GLsizei width, GLsizei height, GLbitfield buffers) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, buffers, GL_NEAREST);
}
}  // namespace

void Device::MoveIntoWindow() {
    const bool color = !colorInWindow_, depth = !depthInWindow_;
    if (!color && !depth) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           color ? backBuffer_->glTexture() : 0, 0);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              depth ? autoDepth_->glRenderbuffer() : 0);
    CopyRowsOver(readFramebuffer_, 0, GLsizei(parameters_.BackBufferWidth), GLsizei(parameters_.BackBufferHeight),
                 (color ? GL_COLOR_BUFFER_BIT : 0) | (depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : 0));
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    colorInWindow_ = depthInWindow_ = true;
    if (color) windowShowsFrame_ = false;
    gl_.framebuffer = ~0u;
    gl_.scissor = -1;
}

void Device::MoveOutOfWindow(bool color, bool depth) {
    color = color && colorInWindow_;
    depth = depth && depthInWindow_;
    if ((!color && !depth) || !backBuffer_) return;
    FaceWindow(false);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           color ? backBuffer_->glTexture() : 0, 0);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              depth ? autoDepth_->glRenderbuffer() : 0);
    CopyRowsOver(0, drawFramebuffer_, GLsizei(parameters_.BackBufferWidth), GLsizei(parameters_.BackBufferHeight),
                 (color ? GL_COLOR_BUFFER_BIT : 0) | (depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : 0));
    if (color) colorInWindow_ = false;
    if (depth) depthInWindow_ = false;
    gl_.framebuffer = ~0u;
    gl_.scissor = -1;
}

// A copy of the frame about to be shown, rows turned over into the window image (top row first
// like a copying present's), which outlives the window's back buffer.
void Device::KeepWindowFrame(int width, int height) {
    windowFrameKept_ = EnsureWindowTarget(width, height);
    if (!windowFrameKept_) return;
    CopyRowsOver(0, windowFramebuffer_, width, height, GL_COLOR_BUFFER_BIT);
    gl_.framebuffer = ~0u;
    gl_.scissor = -1;
}

bool Device::CopyWaitingPresent() {
    if (!presentWaits_) return false;
    presentWaits_ = false;
    if (!backBuffer_ || !windowFramebuffer_) return false;
    const RECT& s = waitingSource_;
    const RECT& d = waitingDest_;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, windowFramebuffer_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backBuffer_->glTexture(), 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const bool scaled = d.right - d.left != s.right - s.left || d.bottom - d.top != s.bottom - s.top;
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, GL_COLOR_BUFFER_BIT,
                      scaled ? GL_LINEAR : GL_NEAREST);
    gl_.framebuffer = ~0u;
    gl_.scissor = gl_.colorMask = -1;
    renderStatesDirty_ = true;
    return true;
}

bool Device::TradeWaitingPresent(DWORD rectCount, DWORD flags) {
    if (!presentWaits_ || rectCount != 0 || !(flags & D3DCLEAR_TARGET) || renderTarget_ != backBuffer_.Get() ||
        !backBuffer_ || !backBuffer_->glTexture() || !windowFramebuffer_)
        return false;
    // The whole back buffer is cleared, and the waiting copy would be a plain one of all of
    // it: the texture it would copy from holds the image already. Colour targets and the
    // window image are RGBA8 alike.
    const LONG w = LONG(parameters_.BackBufferWidth), h = LONG(parameters_.BackBufferHeight);
    const D3DVIEWPORT9& vp = state_.viewport;
    const RECT whole{0, 0, w, h};
    auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    if (vp.X != 0 || vp.Y != 0 || LONG(vp.Width) < w || LONG(vp.Height) < h || windowWidth_ != w ||
        windowHeight_ != h || !same(waitingSource_, whole) || !same(waitingDest_, whole))
        return false;
    presentWaits_ = false;
    backBuffer_->ExchangeTexture(windowTexture_);
    glBindFramebuffer(GL_FRAMEBUFFER, windowFramebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, windowTexture_, 0);
    gl_.framebuffer = ~0u;
    InvalidateTextureBindings();
    return true;
}

void Device::FaceWindow(bool window) {
    const int rows = window ? int(parameters_.BackBufferHeight) : 0;
    if (rows == windowRows_) return;
    windowRows_ = rows;
    clipControl_(window ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    // Direct3D's sprite origin is the top left: the window's top row is GL's last.
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, window ? GL_UPPER_LEFT : GL_LOWER_LEFT);
    gl_.vpX = gl_.scX = -1;
    renderStatesDirty_ = true;
}

}  // namespace vantor::d3d9
