// Walks the chunks of a RIFF form ("RIFF" size form-type, then id/size/data chunks padded to
// even sizes) on the byte reader. A chunk that claims more bytes than remain ends the walk
// as malformed, unless the walker was told that a file cut short still plays: then that
// chunk is given with the bytes there are, marked cut, and it is the last.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/base/byte_reader.h"

namespace vantor::platform {

struct RiffChunk {
    char id[4];
    ByteReader data;  // exactly the chunk's bytes (those there are when cut)
    uint32_t declaredSize = 0;
    bool cut = false;
    bool Is(const char (&tag)[5]) const { return std::memcmp(id, tag, 4) == 0; }
};

// What a chunk that runs past the end of the input means.
enum class RiffEnd { Malformed, CutShort };

class RiffWalker {
public:
    // Reads the "RIFF" header; formType is checked when given (null: any form).
    explicit RiffWalker(ByteReader input, const char* formType = nullptr, RiffEnd end = RiffEnd::Malformed)
        : in_(input), end_(end) {
        if (!in_.Tag("RIFF")) {
            in_.Fail();
            return;
        }
        uint32_t size = in_.U32();
        if (!in_.Ok()) return;
        // A declared size past the end is common in truncated-but-usable files: walk what is there.
        if (size < 4) {
            in_.Fail();
            return;
        }
        std::size_t body = size < in_.Remaining() ? size : in_.Remaining();
        in_ = in_.Slice(body);
        in_.Read(form_, 4);
        if (in_.Ok() && formType && std::memcmp(form_, formType, 4) != 0) in_.Fail();
    }

    bool Ok() const { return in_.Ok(); }
    const char* FormType() const { return form_; }

    // The next chunk; false at the end or when the next chunk is malformed (then !Ok()).
    bool Next(RiffChunk& chunk) {
        if (!in_.Ok() || in_.Remaining() == 0) return false;
        if (in_.Remaining() < 8) return in_.Fail();
        in_.Read(chunk.id, 4);
        uint32_t size = in_.U32();
        chunk.declaredSize = size;
        chunk.cut = false;
        if (size > in_.Remaining()) {
            if (end_ != RiffEnd::CutShort) return in_.Fail();
            chunk.cut = true;
            chunk.data = in_.Slice(in_.Remaining());
            return in_.Ok();
        }
        chunk.data = in_.Slice(size);
        if ((size & 1) && in_.Remaining() > 0) in_.Skip(1);
        return in_.Ok();
    }

    // Finds the first chunk with an id, from the current position.
    bool Find(const char (&tag)[5], RiffChunk& chunk) {
        while (Next(chunk)) {
            if (chunk.Is(tag)) return true;
        }
        return false;
    }

private:
    ByteReader in_;
    RiffEnd end_;
    char form_[4] = {0, 0, 0, 0};
};

}  // namespace vantor::platform
