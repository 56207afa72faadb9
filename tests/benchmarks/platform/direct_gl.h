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

}  // namespace vantor::benchmarks
