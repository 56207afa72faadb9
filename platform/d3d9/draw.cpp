// Draw submission: validation of each draw against its buffers, vertex input bound only when
// it changed, the program from the device's program source, LASTPIXEL's end pixels, and
// consecutive DrawPrimitiveUP calls merged into one draw.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/device_internal.h"

namespace vantor::d3d9 {

namespace {

// Turns a primitive count into a vertex count: a strip of 10 triangles needs 12 vertices, a list
// of 10 needs 30. A result of -1 marks an unknown type or a count too large, and callers test for
// it. Zero primitives still give 1 or 2 for strips and fans, so an empty draw has to be recognised
// by primitiveCount, not by this result.
int VertexCount(D3DPRIMITIVETYPE type, UINT primitives) {
    // Three vertices per primitive is the largest factor, and 0x1FFFFFFF * 3 = 1610612733 still
    // fits a signed int, so no case below can overflow.
    if (primitives > 0x1FFFFFFFu) return -1;
    switch (type) {
        case D3DPT_POINTLIST: return static_cast<int>(primitives);
        case D3DPT_LINELIST: return static_cast<int>(primitives * 2);
        case D3DPT_LINESTRIP: return static_cast<int>(primitives + 1);
        case D3DPT_TRIANGLELIST: return static_cast<int>(primitives * 3);
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return static_cast<int>(primitives + 2);
        default: return -1;
    }
}

// Draw has already turned away unknown types through VertexCount, so the default case is reached
// from there by triangle lists alone.
GLenum GlPrimitive(D3DPRIMITIVETYPE type) {
    switch (type) {
        case D3DPT_POINTLIST: return GL_POINTS;
        case D3DPT_LINELIST: return GL_LINES;
        case D3DPT_LINESTRIP: return GL_LINE_STRIP;
        case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
        case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
        default: return GL_TRIANGLES;
    }
}

struct AttributeFormat {
    // Component count, or GL_BGRA, which glVertexAttribPointer accepts in place of a count for
    // four bytes stored blue first; GL allows that only together with normalized.
    GLint size;
    GLenum type;
    GLboolean normalized;
};

// Integer types reach the shader as floats either way; normalized decides the scale. A byte of 200
// arrives as 200.0 for UBYTE4 and as 200/255, about 0.78, for UBYTE4N.
AttributeFormat FormatOf(BYTE type) {
    switch (type) {
        case D3DDECLTYPE_FLOAT1: return {1, GL_FLOAT, GL_FALSE};
        case D3DDECLTYPE_FLOAT2: return {2, GL_FLOAT, GL_FALSE};
        case D3DDECLTYPE_FLOAT3: return {3, GL_FLOAT, GL_FALSE};
        case D3DDECLTYPE_FLOAT4: return {4, GL_FLOAT, GL_FALSE};
        case D3DDECLTYPE_D3DCOLOR: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};  // bytes B, G, R, A
        case D3DDECLTYPE_UBYTE4: return {4, GL_UNSIGNED_BYTE, GL_FALSE};
        case D3DDECLTYPE_UBYTE4N: return {4, GL_UNSIGNED_BYTE, GL_TRUE};
        case D3DDECLTYPE_SHORT2: return {2, GL_SHORT, GL_FALSE};
        case D3DDECLTYPE_SHORT4: return {4, GL_SHORT, GL_FALSE};
        case D3DDECLTYPE_SHORT2N: return {2, GL_SHORT, GL_TRUE};
        case D3DDECLTYPE_SHORT4N: return {4, GL_SHORT, GL_TRUE};
        case D3DDECLTYPE_USHORT2N: return {2, GL_UNSIGNED_SHORT, GL_TRUE};
        case D3DDECLTYPE_USHORT4N: return {4, GL_UNSIGNED_SHORT, GL_TRUE};
        // GL takes the packed 2_10_10_10 types only with a size of 4 (or GL_BGRA), so the
        // three-component formats ask for four.
        case D3DDECLTYPE_UDEC3: return {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE};
        case D3DDECLTYPE_DEC3N: return {4, GL_INT_2_10_10_10_REV, GL_TRUE};
        case D3DDECLTYPE_FLOAT16_2: return {2, GL_HALF_FLOAT, GL_FALSE};
        case D3DDECLTYPE_FLOAT16_4: return {4, GL_HALF_FLOAT, GL_FALSE};
        default: return {4, GL_FLOAT, GL_FALSE};
    }
}

// The highest vertex an index range names; -1 for an empty range.
int64_t HighestIndex(const uint8_t* data, size_t count, D3DFORMAT format) {
    int64_t highest = -1;
    if (format == D3DFMT_INDEX32) {
        for (size_t i = 0; i < count; ++i) {
            uint32_t v;
            // memcpy because index data handed in by the application need not be aligned for its
            // type.
            std::memcpy(&v, data + i * 4, 4);
            highest = std::max<int64_t>(highest, v);
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            uint16_t v;
            std::memcpy(&v, data + i * 2, 2);
            highest = std::max<int64_t>(highest, v);
        }
    }
    return highest;
}

uint32_t IndexAt(const uint8_t* data, size_t position, D3DFORMAT format) {
    if (format == D3DFMT_INDEX32) {
        uint32_t v;
        std::memcpy(&v, data + position * 4, 4);
        return v;
    }
    uint16_t v;
    std::memcpy(&v, data + position * 2, 2);
    return v;
}

// Gives the GL name for a buffer, creating it on first use by a lock and unlock over the whole
// range, which sends the contents to GL. A context must be current, since the upload makes GL
// calls.
GLuint EnsureGlBuffer(Buffer& buffer, Device* device) {
    if (!buffer.glBuffer()) {
        // Never unlocked: upload what it holds.
        void* data = nullptr;
        if (SUCCEEDED(buffer.LockBytes(0, 0, &data, 0))) buffer.UnlockBytes(device);
    }
    return buffer.glBuffer();
}

// Upper bound on the vertices of one merged batch. A single draw above it is never merged, and one
// that would push the batch past it submits the batch first.
constexpr size_t kBatchVertexLimit = 65536;
// Indexed draws waiting at most (their placements take 112 bytes each).
constexpr size_t kPendingDrawLimit = 256;
// From this many vertices on, a DrawPrimitiveUP that finds the batch empty skips merging: a list
// of 341 triangles (1023 vertices) is merged, one of 342 (1026) is drawn directly.
constexpr size_t kDirectUpVertices = 1024;

}  // namespace

std::unique_ptr<ProgramSource> MakeFixedFunctionSource();

// Rebuilds the layout lazily after a declaration or FVF change. The result refers to layout_
// itself, so a later rebuild changes what an earlier caller's reference shows.
const VertexLayout& Device::CurrentLayout() {
    if (layoutDirty_) {
        // A vertex declaration takes precedence; the FVF code counts only when none is set.
        layout_ = state_.declaration ? state_.declaration->layout() : LayoutFromFvf(state_.fvf);
        // The new version makes StreamsBound fail, so attribute pointers are set again even if the
        // buffers, offsets and strides are the same as before.
        ++layoutVersion_;
        layoutDirty_ = false;
        pipelineDirty_ = true;
    }
    return layout_;
}

// Drops a buffer name from the cached bindings. GL may hand a deleted name out again, and a cache
// still holding it would take the new buffer for one already bound. ~0u stands for "unknown" and
// forces the next bind.
void Device::ForgetBuffer(GLuint name) {
    for (BoundStream& stream : boundStreams_)
        if (stream.buffer == name) stream.buffer = ~0u;
    if (gl_.elements == name) gl_.elements = ~0u;
}

// Element buffer binds must go through here: AppendPendingDraw compares gl_.elements with a draw's
// index buffer, and a bind made behind its back would let a draw read the wrong indices.
void Device::BindElements(GLuint name) {
    if (gl_.elements == name) return;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    gl_.elements = name;
}

void Device::ApplyDrawState(bool pretransformed) {
    // Pretransformed z is final: no viewport depth range applies to it.
    const D3DVIEWPORT9& vp = state_.viewport;
    float minZ = pretransformed ? 0.f : vp.MinZ, maxZ = pretransformed ? 1.f : vp.MaxZ;
    // gl_ mirrors what GL was last told, so the call is made only on a change; the mirror and the
    // GL call must stay together.
    if (gl_.vpMin != minZ || gl_.vpMax != maxZ) {
        gl_.vpMin = minZ, gl_.vpMax = maxZ;
        glDepthRange(minZ, maxZ);
    }
    // Translated vertex shaders write their clip distances whatever their input.
    int clip = pretransformed && !vertexShader_ ? 0 : int(state_.renderStates[D3DRS_CLIPPLANEENABLE] & 0x3F);
    if (clip != gl_.clipDistances) {
        // The XOR leaves just the planes that differ: going from 001 to 101 gives 100, so only
        // plane 2 is switched.
        for (int i = 0; i < 6; ++i)
            if ((clip ^ gl_.clipDistances) & (1 << i))
                (clip & (1 << i)) ? glEnable(GL_CLIP_DISTANCE0 + i) : glDisable(GL_CLIP_DISTANCE0 + i);
        gl_.clipDistances = clip;
    }
}

// Brings GL in line with the device state before a draw. The context comes first because
// everything after it makes GL calls, and the program must be in use before the uploads, since
// glUniform writes to the current program. False means no program could be selected, and the draw
// must not go on.
bool Device::PrepareDraw(Program*& program) {
    MakeCurrent();
    BindDrawFramebuffer();
    if (renderStatesDirty_) ApplyRenderStates();
    ApplySamplers();
    if (!programSource_) programSource_ = MakeFixedFunctionSource();
    program = programSource_->Select(*this);
    if (!program) return false;
    if (gl_.program != program->program) {
        glUseProgram(program->program);
        gl_.program = program->program;
    }
    UploadUniforms(*program);
    UploadShaderConstants(*program);
    ApplyDrawState(CurrentLayout().pretransformed);
    return true;
}

// Works out the buffer, offset and stride each stream of the layout needs, and returns a vertex
// shift the caller must add to firstVertex or baseVertex. Only entries in streamMask are filled
// in, and the functions that read the array look at those alone. Streams taken from state_ must
// already be checked for a buffer and a nonzero stride.
GLint Device::WantedStreams(const DrawSource& source, BoundStream (&wanted)[kMaxStreams]) {
    const VertexLayout& layout = CurrentLayout();
    GLint shift = 0;
    for (int s = 0; s < kMaxStreams; ++s) {
        if (!(layout.streamMask & (1u << s))) continue;
        if (source.vertices && s == 0) {
            // The streaming buffer keeps its name across orphaning uploads, so its bindings hold.
            wanted[s] = {streamingVbo_, 0, source.upStride};
        } else {
            const StreamSource& stream = state_.streams[size_t(s)];
            Buffer& buffer = stream.buffer->buffer();
            const GLuint name = EnsureGlBuffer(buffer, this);
            const UINT start = buffer.glOffset();
            // With a single stream, a buffer start that is a whole number of vertices becomes a
            // shift instead of an offset, so the binding stays the same when the start moves. A
            // start of 4096 with stride 32 gives shift 128; with stride 24 it does not divide and
            // goes into the offset. Several streams share one shift, so they always use offsets.
            if (layout.streamMask == 1u && start % stream.stride == 0) {
                shift = GLint(start / stream.stride);
                wanted[s] = {name, stream.offset, stream.stride};
            } else {
                wanted[s] = {name, size_t(start) + stream.offset, stream.stride};
            }
        }
    }
    return shift;
}

// Says whether the attribute pointers in GL already match. The layout version is compared too,
// because the same streams read through another layout need other pointers.
bool Device::StreamsBound(const BoundStream (&wanted)[kMaxStreams]) {
    const UINT mask = CurrentLayout().streamMask;
    if (boundLayoutVersion_ != layoutVersion_) return false;
    for (int s = 0; s < kMaxStreams; ++s)
        if ((mask & (1u << s)) &&
            (wanted[s].buffer != boundStreams_[s].buffer || wanted[s].offset != boundStreams_[s].offset ||
             wanted[s].stride != boundStreams_[s].stride))
            return false;
    return true;
}

// Points the vertex attributes at the wanted streams and returns the shift from WantedStreams,
// which applies even when nothing had to be bound.
GLint Device::BindVertexInput(const DrawSource& source) {
    const VertexLayout& layout = CurrentLayout();
    BoundStream wanted[kMaxStreams];
    const GLint shift = WantedStreams(source, wanted);
    if (StreamsBound(wanted)) return shift;
    boundLayoutVersion_ = layoutVersion_;
    UINT enabled = 0;
    // The GL_ARRAY_BUFFER binding is not cached, and uploads change it, so the first attribute
    // binds its buffer; later ones rebind only when the buffer differs.
    GLuint bound = ~0u;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const VertexAttribute& a = layout.slots[slot];
        if (!a.present()) continue;
        const BoundStream& stream = wanted[a.stream];
        if (stream.buffer != bound) {
            glBindBuffer(GL_ARRAY_BUFFER, stream.buffer);
            bound = stream.buffer;
        }
        AttributeFormat f = FormatOf(a.type);
        const int location = AttributeLocation(slot);
        // glVertexAttribPointer captures the buffer bound to GL_ARRAY_BUFFER at this moment, so
        // the bind above has to come first.
        glVertexAttribPointer(GLuint(location), f.size, f.type, f.normalized, GLsizei(stream.stride),
                              reinterpret_cast<const void*>(stream.offset + a.offset));
        enabled |= 1u << location;
    }
    for (int location = 0; location < kAttributeLocations; ++location) {
        UINT bit = 1u << location;
        // Only arrays whose state changes are touched: from 0101 to 0111, location 1 is enabled
        // and the others are left alone.
        if ((enabled & bit) && !(enabledAttributes_ & bit)) glEnableVertexAttribArray(GLuint(location));
        if (!(enabled & bit) && (enabledAttributes_ & bit)) glDisableVertexAttribArray(GLuint(location));
    }
    enabledAttributes_ = enabled;
    for (int s = 0; s < kMaxStreams; ++s)
        if (layout.streamMask & (1u << s)) boundStreams_[s] = wanted[s];
    return shift;
}

void Device::IssueIndexedDraw(GLenum mode, GLsizei count, GLenum indexType, size_t offset, GLint baseVertex,
                              int64_t highestIndex) {
    // A known bound spares the driver a scan of the indices for their range.
    if (highestIndex >= 0)
        glDrawRangeElementsBaseVertex(mode, 0, GLuint(highestIndex), count, indexType,
                                      reinterpret_cast<const void*>(offset), baseVertex);
    else glDrawElementsBaseVertex(mode, count, indexType, reinterpret_cast<const void*>(offset), baseVertex);
}

// Whether the draw can wait behind the one that opened the run. Every state change but the
// world, the streams and the indices has drawn the run (and closed it), so only those can
// differ: the program, its other uniforms and every other binding are as they were.
bool Device::AppendPendingDraw(D3DPRIMITIVETYPE type, int count, const DrawSource& source) {
    Program* program = pendingProgram_;
    // The waiting draws run later with whatever program and pipeline state GL then has, so the
    // program must still be in use and nothing may be waiting to be applied.
    if (!program || gl_.program != program->program || renderStatesDirty_ || pipelineDirty_) return false;
    for (int group = 0; group < kUniformGroupCount; ++group)
        if (group != kWorldGroup && program->uploaded[size_t(group)] != groupVersions_[size_t(group)]) return false;
    // One element buffer serves the whole run, since IssuePendingDraws binds none.
    if (source.indexBuffer != gl_.elements) return false;
    BoundStream wanted[kMaxStreams];
    const GLint shift = WantedStreams(source, wanted);
    if (!StreamsBound(wanted)) return false;
    // A full run is issued but stays open: the program and bindings still hold, so this draw
    // becomes the first of the next 256.
    if (pending_.size() >= kPendingDrawLimit) IssuePendingDraws();
    PendingDraw& draw = pending_.emplace_back();
    // Only programs without a world x view uniform wait: the placement makes its own.
    PlacementRows(*program, TransformOf(D3DTS_WORLD), nullptr, draw.placement);
    // The world group counts as uploaded although the placement is sent only at issue time. Draws
    // are issued in order, so the program ends up holding the last placement, which is the one
    // this version stands for.
    program->uploaded[kWorldGroup] = groupVersions_[kWorldGroup];
    draw.mode = GlPrimitive(type);
    draw.count = count;
    draw.indexType = source.indexFormat == D3DFMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    draw.offset = source.indexStoreOffset + source.indexOffset;
    // Draws from the same buffer at different starts can share a binding because each carries its
    // own shift.
    draw.baseVertex = source.baseVertex + shift;
    draw.highestIndex = source.highestIndex;
    return true;
}

// Sends the waiting draws in order, with the placement uniform as the only state set between them.
// It relies on the run's program, streams and element buffer still being bound.
void Device::IssuePendingDraws() {
    MakeCurrent();
    const Program& program = *pendingProgram_;
    for (const PendingDraw& draw : pending_) {
        glUniform4fv(program.placement, program.placementRows, &draw.placement[0][0]);
        IssueIndexedDraw(draw.mode, draw.count, draw.indexType, draw.offset, draw.baseVertex, draw.highestIndex);
    }
    pending_.clear();
}

// Common path of the draw calls, which check buffers and ranges beforehand. A draw either joins
// the open run or first flushes it, so GL sees the draws in the order they were made.
HRESULT Device::Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const DrawSource& given) {
    int count = VertexCount(type, primitiveCount);
    if (count < 0) return D3DERR_INVALIDCALL;
    if (primitiveCount == 0) return D3D_OK;
    // Triangles indexed from buffers, through a fixed-function program whose only per-draw
    // uniform is the placement, may wait.
    const bool mayWait = given.indexed && !given.indices && !given.vertices && type >= D3DPT_TRIANGLELIST &&
                         !ShadersActive();
    if (mayWait && pendingOpen_ && AppendPendingDraw(type, count, given)) return D3D_OK;
    FlushPendingDraws();
    // Relies on the D3DPRIMITIVETYPE order: points and lines come first, then triangle list, strip
    // and fan.
    bool triangles = type >= D3DPT_TRIANGLELIST;
    if (triangles != drawTriangles_) {
        drawTriangles_ = triangles;
        pipelineDirty_ = true;  // texture wrapping applies to triangles only
    }
    const bool points = type == D3DPT_POINTLIST;
    if (points != drawPoints_) {
        drawPoints_ = points;
        if (state_.renderStates[D3DRS_POINTSPRITEENABLE]) pipelineDirty_ = true;  // sprite coordinates
    }
    Program* program = nullptr;
    if (!PrepareDraw(program)) return D3DERR_DRIVERINTERNALERROR;
    // The upload has to follow PrepareDraw, which makes the context current.
    if (given.vertices) {
        glBindBuffer(GL_ARRAY_BUFFER, streamingVbo_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(given.vertexBytes), given.vertices, GL_STREAM_DRAW);
    }
    const GLint shift = BindVertexInput(given);
    DrawSource source = given;
    // The shift is added to both; a non-indexed draw uses firstVertex and an indexed one
    // baseVertex. DrawLastPixels gets this adjusted copy, so its points hit the same vertices.
    source.firstVertex += shift;
    source.baseVertex += shift;
    GLenum mode = GlPrimitive(type);
    if (!source.indexed) {
        glDrawArrays(mode, source.firstVertex, count);
    } else {
        GLenum indexType = source.indexFormat == D3DFMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        size_t indexSize = source.indexFormat == D3DFMT_INDEX32 ? 4 : 2;
        size_t offset = source.indexStoreOffset + source.indexOffset;
        if (source.indices) {
            BindElements(streamingIbo_);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size_t(count) * indexSize), source.indices,
                         GL_STREAM_DRAW);
            // The application's indices were uploaded from their first one, so the offsets for a
            // stored index buffer do not apply.
            offset = 0;
        } else {
            BindElements(source.indexBuffer);
        }
        IssueIndexedDraw(mode, count, indexType, offset, source.baseVertex, source.indices ? -1 : source.highestIndex);
    }
    if ((type == D3DPT_LINELIST || type == D3DPT_LINESTRIP) && state_.renderStates[D3DRS_LASTPIXEL])
        DrawLastPixels(type, count, source);
    // The next draws may wait behind this one when the program's per-draw uniform is the
    // placement alone.
    if (mayWait && program->placement >= 0 && program->worldView < 0 && program->blendWorldView < 0) {
        pendingOpen_ = true;
        pendingProgram_ = program;
    }
    return D3D_OK;
}

// Runs right after the line draw and reuses its program and vertex bindings. The end vertices are
// gathered first, from the application's indices, the index buffer's own copy or plain counting,
// and then drawn as points.
void Device::DrawLastPixels(D3DPRIMITIVETYPE type, int count, const DrawSource& source) {
    // GL leaves out the pixel a line ends on; one-pixel points at the line ends put it back.
    std::vector<uint32_t> ends;
    auto vertexAt = [&](int position) -> uint32_t {
        if (!source.indexed) return uint32_t(source.firstVertex + position);
        const uint8_t* data = source.indices ? static_cast<const uint8_t*>(source.indices)
                                             : state_.indices->buffer().bytes() + source.indexOffset;
        return IndexAt(data, size_t(position), source.indexFormat);
    };
    if (type == D3DPT_LINELIST) {
        // A list ends a line at every odd position: 6 vertices make 3 lines ending at 1, 3 and 5.
        // In a strip the next segment covers each inner joint, so only the last vertex is needed.
        for (int i = 1; i < count; i += 2) ends.push_back(vertexAt(i));
    } else {
        ends.push_back(vertexAt(count - 1));
    }
    BindElements(streamingIbo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(ends.size() * 4), ends.data(), GL_STREAM_DRAW);
    // With program point size off, GL uses the glPointSize value instead of the size the vertex
    // shader writes.
    glDisable(GL_PROGRAM_POINT_SIZE);
    glPointSize(1.f);
    // For a non-indexed draw, firstVertex is already part of the gathered numbers, so the base
    // must be 0 or it would count twice.
    glDrawElementsBaseVertex(GL_POINTS, GLsizei(ends.size()), GL_UNSIGNED_INT, nullptr,
                             source.indexed ? source.baseVertex : 0);
    glEnable(GL_PROGRAM_POINT_SIZE);
}

// ---------------------------------------------------------------------------------------
// Merged UP draws

bool Device::AppendToBatch(D3DPRIMITIVETYPE type, UINT primitiveCount, const uint8_t* data, UINT stride) {
    GLenum mode = type == D3DPT_POINTLIST ? GL_POINTS
                  : (type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP || type == D3DPT_TRIANGLEFAN)
                      ? GL_TRIANGLES
                      : 0;
    if (mode == 0) return false;
    int count = VertexCount(type, primitiveCount);
    if (count <= 0 || size_t(count) > kBatchVertexLimit) return false;
    // A batch has one stride and one mode. A draw that differs, or would overfill it (65000
    // waiting plus 600 new exceeds 65536), sends the batch off and starts another.
    if (!batch_.vertices.empty() &&
        (batch_.stride != stride || batch_.mode != mode || batch_.vertexCount + size_t(count) > kBatchVertexLimit))
        SubmitBatch();
    batch_.stride = stride;
    batch_.mode = mode;
    uint32_t base = batch_.vertexCount;
    const size_t bytes = size_t(count) * stride;
    // The data is copied because the application may reuse its memory as soon as DrawPrimitiveUP
    // returns.
    batch_.vertices.insert(batch_.vertices.end(), data, data + bytes);
    auto& out = batch_.indices;
    switch (type) {
        case D3DPT_TRIANGLESTRIP:
            // Odd triangles keep their facing and their first (provoking) vertex.
            for (UINT i = 0; i < primitiveCount; ++i) {
                if (i & 1) out.insert(out.end(), {base + i, base + i + 2, base + i + 1});
                else out.insert(out.end(), {base + i, base + i + 1, base + i + 2});
            }
            break;
        case D3DPT_TRIANGLEFAN:
            // Starting at i + 1 is a rotation of (0, i + 1, i + 2), so the facing is kept while
            // the first vertex becomes i + 1.
            for (UINT i = 0; i < primitiveCount; ++i) out.insert(out.end(), {base + i + 1, base + i + 2, base});
            break;
        default:
            for (int i = 0; i < count; ++i) out.push_back(base + uint32_t(i));
            break;
    }
    batch_.vertexCount += uint32_t(count);
    return true;
}

void Device::SubmitBatch() {
    Batch batch;
    // Taking the batch out first leaves batch_ empty while Draw runs, so nothing reached from
    // there can submit it twice or change the arrays being read.
    std::swap(batch, batch_);
    DrawSource source;
    source.vertices = batch.vertices.data();
    source.vertexBytes = UINT(batch.vertices.size());
    source.upStride = batch.stride;
    source.indices = batch.indices.data();
    source.indexFormat = D3DFMT_INDEX32;
    source.indexed = true;
    D3DPRIMITIVETYPE type = batch.mode == GL_POINTS ? D3DPT_POINTLIST : D3DPT_TRIANGLELIST;
    // Counted from the indices, not the vertices: a strip of 4 triangles has 6 vertices but 12
    // indices, which gives 4 primitives.
    UINT primitives = UINT(type == D3DPT_POINTLIST ? batch.indices.size() : batch.indices.size() / 3);
    Draw(type, primitives, source);
    // Keep the storage for the next batch.
    batch.vertices.clear();
    batch.indices.clear();
    if (batch_.vertices.empty()) {
        batch_.vertices = std::move(batch.vertices);
        batch_.indices = std::move(batch.indices);
        batch_.vertexCount = 0;
    }
}

// ---------------------------------------------------------------------------------------
// The draw calls

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) {
    FlushUpBatch();
    int count = VertexCount(primitiveType, primitiveCount);
    const VertexLayout& layout = CurrentLayout();
    if (count < 0 || !layout.valid) return D3DERR_INVALIDCALL;
    for (int s = 0; s < kMaxStreams; ++s) {
        if (!(layout.streamMask & (1u << s))) continue;
        const StreamSource& stream = state_.streams[size_t(s)];
        if (!stream.buffer || !stream.buffer->valid() || stream.stride == 0) return D3DERR_INVALIDCALL;
        if (s == 0 && layout.fvfSize && stream.stride < layout.fvfSize) return D3DERR_INVALIDCALL;
        // 64-bit arithmetic keeps large arguments from wrapping past the check. Offset 48, start
        // 100, 30 vertices and stride 24 give 48 + 130 * 24 = 3168 bytes needed.
        uint64_t end = stream.offset + (uint64_t(startVertex) + uint64_t(count)) * stream.stride;
        if (end > stream.buffer->buffer().size()) return D3DERR_INVALIDCALL;
    }
    hooks::CountDrawCall();
    DrawSource source;
    source.firstVertex = GLint(startVertex);
    return Draw(primitiveType, primitiveCount, source);
}

// The application's vertex range is ignored; the indices themselves decide which vertices are
// read.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT, UINT, UINT startIndex,
                                     UINT primitiveCount) {
    FlushUpBatch();
    IndexBuffer* ib = state_.indices.Get();
    int count = VertexCount(primitiveType, primitiveCount);
    const VertexLayout& layout = CurrentLayout();
    if (!ib || !ib->valid() || count < 0 || !layout.valid) return D3DERR_INVALIDCALL;
    size_t indexSize = ib->format() == D3DFMT_INDEX32 ? 4 : 2;
    if ((uint64_t(startIndex) + uint64_t(count)) * indexSize > ib->buffer().size()) return D3DERR_INVALIDCALL;
    // Every vertex the indices name must lie inside each stream; the buffer's highest index
    // (kept at unlock) settles it without a scan unless it is out of range.
    int64_t capacity = INT64_MAX;
    for (int s = 0; s < kMaxStreams; ++s) {
        if (!(layout.streamMask & (1u << s))) continue;
        const StreamSource& stream = state_.streams[size_t(s)];
        if (!stream.buffer || !stream.buffer->valid() || stream.stride == 0) return D3DERR_INVALIDCALL;
        if (s == 0 && layout.fvfSize && stream.stride < layout.fvfSize) return D3DERR_INVALIDCALL;
        // Whole vertices that fit behind the stream's offset: 1000 bytes, offset 40 and stride 32
        // give 30, so indices 0 to 29 are allowed. The smallest stream sets the limit.
        capacity = std::min(capacity,
                            (int64_t(stream.buffer->buffer().size()) - int64_t(stream.offset)) / stream.stride);
    }
    int64_t highest = ib->highestIndex();
    // The buffer's highest index may belong to another part of the buffer. With a highest of 500
    // and room for 400, a draw whose own indices stop at 120 must still pass, so only its range is
    // scanned before rejecting. The scanned value then also serves as the tighter bound for GL.
    if (highest + baseVertexIndex >= capacity || baseVertexIndex < 0) {
        highest = HighestIndex(ib->buffer().bytes() + size_t(startIndex) * indexSize, size_t(count), ib->format());
        if (highest >= 0 && (highest + baseVertexIndex >= capacity || highest + baseVertexIndex < 0))
            return D3DERR_INVALIDCALL;
    }
    hooks::CountDrawCall();
    // EnsureGlBuffer may upload, and that happens before PrepareDraw makes the context current.
    MakeCurrent();
    DrawSource source;
    source.indexed = true;
    source.indexBuffer = EnsureGlBuffer(ib->buffer(), this);
    source.indexStoreOffset = ib->buffer().glOffset();
    source.indexOffset = size_t(startIndex) * indexSize;
    source.indexFormat = ib->format();
    source.baseVertex = baseVertexIndex;
    source.highestIndex = highest;
    return Draw(primitiveType, primitiveCount, source);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount, const void* data, UINT stride) {
    // Merged later, at a flush: the indexed draws waiting go first.
    FlushPendingDraws();
    int count = VertexCount(primitiveType, primitiveCount);
    const VertexLayout& layout = CurrentLayout();
    // There is one vertex pointer, so the layout must read stream 0 and no other.
    if (!data || count < 0 || stride == 0 || !layout.valid || layout.streamMask != 1u ||
        (layout.fvfSize && stride < layout.fvfSize))
        return D3DERR_INVALIDCALL;
    // Drawing from memory unbinds stream 0, as Direct3D does.
    if (state_.streams[0].buffer) {
        FlushBatch();
        state_.streams[0] = {};
    }
    hooks::CountDrawCall();
    if (primitiveCount == 0) return D3D_OK;
    // Small draws merge; a large one with nothing waiting goes straight to GL, unindexed.
    bool large = batch_.vertices.empty() && size_t(count) >= kDirectUpVertices;
    if (!large && AppendToBatch(primitiveType, primitiveCount, static_cast<const uint8_t*>(data), stride))
        return D3D_OK;
    // Reached by large draws and those AppendToBatch refuses; whatever is still waiting goes out
    // first to keep the order.
    FlushBatch();
    DrawSource source;
    source.vertices = static_cast<const uint8_t*>(data);
    source.vertexBytes = UINT(count) * stride;
    source.upStride = stride;
    return Draw(primitiveType, primitiveCount, source);
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                       const void* data, UINT stride) {
    FlushBatch();
    int count = VertexCount(primitiveType, primitiveCount);
    const VertexLayout& layout = CurrentLayout();
    if (!data || !indexData || count < 0 || stride == 0 || !layout.valid || layout.streamMask != 1u ||
        (layout.fvfSize && stride < layout.fvfSize) || (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    int64_t highest = HighestIndex(static_cast<const uint8_t*>(indexData), size_t(count), indexFormat);
    // The indices must stay below the end of the range the application declared: with minimum 10
    // and 20 vertices, index 29 passes and 30 is rejected.
    if (highest >= int64_t(minVertexIndex) + int64_t(numVertices)) return D3DERR_INVALIDCALL;
    // Direct3D leaves stream 0 and the index buffer unset after this call. It happens only after
    // the checks, so a rejected call changes neither.
    state_.streams[0] = {};
    state_.indices.Reset();
    hooks::CountDrawCall();
    DrawSource source;
    source.vertices = static_cast<const uint8_t*>(data);
    // Uploads from vertex 0 to the highest one used, because the indices count from the start of
    // the data: a highest of 99 with stride 24 sends 2400 bytes.
    source.vertexBytes = UINT(highest + 1) * stride;
    source.upStride = stride;
    source.indices = indexData;
    source.indexFormat = indexFormat;
    source.indexed = true;
    return Draw(primitiveType, primitiveCount, source);
}

}  // namespace vantor::d3d9
