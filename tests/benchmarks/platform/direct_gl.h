// The direct OpenGL side of the drawing benchmarks: shader compile and link, and the one
// program that draws pre-transformed, coloured, textured quads the way the device's sprites do.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>
#include <initializer_list>

namespace vantor::benchmarks {

inline GLuint CompileShader(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// Attributes are bound in the order given, from location 0; the colour output is "outColor".
inline GLuint LinkProgram(const char* vs, const char* fs, std::initializer_list<const char*> attributes) {
    GLuint program = glCreateProgram();
    for (GLuint shader : {CompileShader(GL_VERTEX_SHADER, vs), CompileShader(GL_FRAGMENT_SHADER, fs)}) {
        glAttachShader(program, shader);
        glDeleteShader(shader);  // freed with the program
    }
    GLuint index = 0;
    for (const char* name : attributes) glBindAttribLocation(program, index++, name);
    glBindFragDataLocation(program, 0, "outColor");
    glLinkProgram(program);
    return program;
}

// Screen-space vertices (x, y, z, rhw), a colour and one texture set; uSize is the target size.
inline GLuint LinkSpriteProgram() {
    static const char* kVertexShader = R"(#version 330 core
in vec4 inPosition; in vec4 inColor; in vec2 inTex;
uniform vec2 uSize;
out vec4 vColor; out vec2 vTex;
void main() {
    vec2 ndc = (inPosition.xy + vec2(0.5)) / uSize * 2.0 - vec2(1.0);
    gl_Position = vec4(ndc, inPosition.z * 2.0 - 1.0, 1.0);
    vColor = inColor; vTex = inTex;
})";
    static const char* kFragmentShader = R"(#version 330 core
in vec4 vColor; in vec2 vTex; uniform sampler2D uImage; out vec4 outColor;
void main() { outColor = texture(uImage, vTex) * vColor; })";
    return LinkProgram(kVertexShader, kFragmentShader, {"inPosition", "inColor", "inTex"});
}

// LinkSpriteProgram's inputs from the bound array buffer, for vertices laid out as the
// device's sprites are: four position floats, a D3DCOLOR and one (u, v) pair.
template <typename Vertex>
void SpriteVertexAttributes() {
    static_assert(sizeof(Vertex) == 28, "x, y, z, rhw, colour, u, v");
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(16));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(20));
}

// The fixed state the sprite program draws with: blended by source alpha, no depth test,
// culling or scissor, sampler state from the texture, the whole target as the viewport.
inline void SpriteDrawState(GLsizei width, GLsizei height) {
    glBindSampler(0, 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, width, height);
}

// The GL state the direct programs change, put back afterwards so the device's own record of
// what is bound stays true: the device skips binding what it believes bound, so a texture or
// sampler left behind would be the one its next frame samples through.
struct SavedGlState {
    GLint program = 0, vertexArray = 0, arrayBuffer = 0, activeTexture = 0, texture = 0, sampler = 0;
    GLint framebuffer = 0, viewport[4] = {};
    GLint blendSrcRgb = 0, blendDstRgb = 0, blendSrcAlpha = 0, blendDstAlpha = 0, depthFunc = 0;
    GLboolean blend = 0, depth = 0, cull = 0, scissor = 0;
    GLint unpackRowLength = 0, unpackAlignment = 0;
    GLfloat clear[4] = {};

    SavedGlState() {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRgb);
        glGetIntegerv(GL_BLEND_DST_RGB, &blendDstRgb);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcAlpha);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstAlpha);
        glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
        blend = glIsEnabled(GL_BLEND);
        depth = glIsEnabled(GL_DEPTH_TEST);
        cull = glIsEnabled(GL_CULL_FACE);
        scissor = glIsEnabled(GL_SCISSOR_TEST);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &unpackRowLength);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
    }
    ~SavedGlState() {
        glUseProgram(GLuint(program));
        glBindVertexArray(GLuint(vertexArray));
        glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, GLuint(texture));
        glBindSampler(0, GLuint(sampler));
        glActiveTexture(GLenum(activeTexture));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(framebuffer));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glBlendFuncSeparate(GLenum(blendSrcRgb), GLenum(blendDstRgb), GLenum(blendSrcAlpha), GLenum(blendDstAlpha));
        glDepthFunc(GLenum(depthFunc));
        auto set = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
        set(GL_BLEND, blend);
        set(GL_DEPTH_TEST, depth);
        set(GL_CULL_FACE, cull);
        set(GL_SCISSOR_TEST, scissor);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, unpackRowLength);
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
    }
};

}  // namespace vantor::benchmarks
