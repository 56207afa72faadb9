// The key of a generated fixed-function program: every state that changes its code, one field
// each, with widths checked when the key is filled. Compared and hashed as plain bytes.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/d3d9/d3d9.h"

namespace vantor::d3d9 {

constexpr int kKeyStages = 8;

// Stores a state value in a narrower field, refusing (in checked builds) values it cannot hold.
template <typename Field>
constexpr Field Fit(DWORD value) {
    assert(value <= std::numeric_limits<Field>::max());
    return static_cast<Field>(value);
}

// How a stage samples its texture.
enum class TextureKind : uint8_t { None, Flat, Cube, Volume };

struct StageKey {
    uint8_t colorOp, colorArg0, colorArg1, colorArg2;
    uint8_t alphaOp, alphaArg0, alphaArg1, alphaArg2;
    uint8_t resultArg;
    uint8_t texCoordSet;         // D3DTSS_TEXCOORDINDEX's set (low bits)
    uint8_t texCoordGeneration;  // D3DTSS_TEXCOORDINDEX's generation mode (high word, shifted down)
    uint8_t textureKind;         // TextureKind
    uint16_t transformFlags;     // D3DTTFF count and PROJECTED
    uint8_t wrap;                // D3DRS_WRAPn of the coordinate set
    uint8_t mirrorOnce;          // bit per axis addressed MIRRORONCE
};

struct PipelineKey {
    PipelineKey() { std::memset(static_cast<void*>(this), 0, sizeof *this); }
    PipelineKey(const PipelineKey& other) { std::memcpy(static_cast<void*>(this), &other, sizeof *this); }
    PipelineKey& operator=(const PipelineKey& other) {
        std::memcpy(static_cast<void*>(this), &other, sizeof *this);
        return *this;
    }

    // The vertex input: the FVF, or the declaration's layout signature.
    uint32_t vertexSignature;
    uint8_t pretransformed, hasNormal, hasDiffuse, hasSpecular, hasPointSize;
    uint8_t texCoordSizes[kKeyStages];  // components of each vertex coordinate set, 0 when absent
    uint8_t blendWeights;               // vertex blending: weights per vertex (0 off)
    uint8_t blendIndexed;
    uint8_t lighting, specular, localViewer, normalize, colorVertex, flat;
    uint8_t diffuseSource, ambientSource, specularSource, emissiveSource;
    uint8_t fog;              // 0 none, 1 vertex, 2 table (per pixel)
    uint8_t rangeFog;         // vertex fog only
    uint8_t fogFromSpecular;  // pretransformed vertices carry their fog in specular alpha
    uint8_t alphaTest;
    uint8_t lightLoop;        // more than one light enabled: the lights in a loop of the count
    uint8_t directionalOnly;  // every enabled light directional: no position, range or cone code
    uint8_t clipPlanes;       // CLIPPLANEENABLE bits
    uint8_t pointSprite, pointScale;
    uint8_t stageCount;
    StageKey stages[kKeyStages];

    bool operator==(const PipelineKey& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }
};

struct PipelineKeyHash {
    size_t operator()(const PipelineKey& key) const {
        // FNV-1a over the bytes: every byte is set, padding included.
        uint64_t hash = 1469598103934665603ull;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&key);
        for (size_t i = 0; i < sizeof key; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
        return static_cast<size_t>(hash);
    }
};

}  // namespace vantor::d3d9
