// The one reader of outside bytes: files, media headers in memory blocks, network frames and
// server replies are all read through it. Every read checks what remains first, so no
// reader can step past the end of its input; a failed read leaves the reader failed (every
// later read fails too, and gives zeros), so a parser may read a whole header and check
// Ok() once. The first failure's reason is kept (later ones do not replace it), so a test can
// tell why an input was refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vantor::platform {

// Why a reader failed; kNone while it has not.
enum class ReadFailure : uint8_t {
    kNone,
    kPastEnd,             // a read, skip or slice wanted more bytes than remain
    kSeekPastEnd,         // a seek beyond the end
    kRangeOutside,        // At() asked for bytes outside the input
    kStringOverLimit,     // no NUL within a string's limit
    kStringUnterminated,  // the input ended before a string's NUL
    kLineOverLimit,       // a line longer than its limit
    kCountOverLimit,      // a count above its format's limit
    kCountPastEnd,        // a count of elements larger than the bytes that remain
    kRefused,             // the parser refused a value that read fine (Fail())
};

// A short text for a failure reason, for messages and test output.
inline const char* ReadFailureText(ReadFailure failure) {
    switch (failure) {
        case ReadFailure::kNone: return "none";
        case ReadFailure::kPastEnd: return "read past the end";
        case ReadFailure::kSeekPastEnd: return "seek past the end";
        case ReadFailure::kRangeOutside: return "range outside the input";
        case ReadFailure::kStringOverLimit: return "string over its limit";
        case ReadFailure::kStringUnterminated: return "string not terminated";
        case ReadFailure::kLineOverLimit: return "line over its limit";
        case ReadFailure::kCountOverLimit: return "count over its limit";
        case ReadFailure::kCountPastEnd: return "count past the end";
        case ReadFailure::kRefused: return "value refused";
    }
    return "unknown";
}

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, std::size_t size) : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}
    explicit ByteReader(std::string_view bytes) : ByteReader(bytes.data(), bytes.size()) {}

    bool Ok() const { return ok_; }
    // The first failure's reason; kNone while Ok().
    ReadFailure Failure() const { return failure_; }
    // Marks the input bad (by default: a value read fine but is not allowed). A reader that
    // has failed keeps its first reason.
    bool Fail(ReadFailure reason = ReadFailure::kRefused) {
        if (ok_) failure_ = reason;
        ok_ = false;
        return false;
    }
    std::size_t Size() const { return size_; }
    std::size_t Offset() const { return offset_; }
    std::size_t Remaining() const { return ok_ ? size_ - offset_ : 0; }
    bool AtEnd() const { return offset_ >= size_; }
    const uint8_t* Data() const { return data_; }
    // The unread bytes (null when failed or empty).
    const uint8_t* Here() const { return ok_ && data_ ? data_ + offset_ : nullptr; }

    // True when n more bytes can be read; fails the reader otherwise.
    bool Need(std::size_t n) {
        if (!ok_ || n > size_ - offset_) return Fail(ReadFailure::kPastEnd);
        return true;
    }

    bool Seek(std::size_t offset) {
        if (!ok_ || offset > size_) return Fail(ReadFailure::kSeekPastEnd);
        offset_ = offset;
        return true;
    }
    bool Skip(std::size_t n) {
        if (!Need(n)) return false;
        offset_ += n;
        return true;
    }

    bool Read(void* out, std::size_t n) {
        if (!Need(n)) {
            if (out && n) std::memset(out, 0, n);
            return false;
        }
        if (n) std::memcpy(out, data_ + offset_, n);
        offset_ += n;
        return true;
    }

    // A sub-reader over the next n bytes; this reader moves past them. When they are not
    // there, both fail, for this reader's reason.
    ByteReader Slice(std::size_t n) {
        if (!Need(n)) return Failed(failure_);
        ByteReader part(data_ + offset_, n);
        offset_ += n;
        return part;
    }
    // A reader over [offset, offset + n) of the whole input, without moving this one.
    ByteReader At(std::size_t offset, std::size_t n) const {
        if (!ok_) return Failed(failure_);
        if (offset > size_ || n > size_ - offset) return Failed(ReadFailure::kRangeOutside);
        return ByteReader(data_ + offset, n);
    }

    uint8_t U8() { return static_cast<uint8_t>(Little(1)); }
    int8_t I8() { return static_cast<int8_t>(U8()); }
    uint16_t U16() { return static_cast<uint16_t>(Little(2)); }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    uint32_t U32() { return static_cast<uint32_t>(Little(4)); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    uint64_t U64() { return Little(8); }
    int64_t I64() { return static_cast<int64_t>(U64()); }
    float F32() {
        uint32_t bits = U32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    double F64() {
        uint64_t bits = U64();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    uint16_t U16BE() { return static_cast<uint16_t>(Big(2)); }
    uint32_t U32BE() { return static_cast<uint32_t>(Big(4)); }
    int16_t I16BE() { return static_cast<int16_t>(U16BE()); }
    int32_t I32BE() { return static_cast<int32_t>(U32BE()); }

    // Four bytes compared with a tag such as "RIFF"; the reader moves past them either way.
    bool Tag(const char (&tag)[5]) {
        char got[4];
        if (!Read(got, 4)) return false;
        return std::memcmp(got, tag, 4) == 0;
    }

    // n bytes as a string (fails when fewer remain).
    std::string Text(std::size_t n) {
        if (!Need(n)) return {};
        std::string s(reinterpret_cast<const char*>(data_ + offset_), n);
        offset_ += n;
        return s;
    }
    // A fixed field of n bytes, cut at its first NUL.
    std::string FixedText(std::size_t n) {
        std::string s = Text(n);
        std::size_t nul = s.find('\0');
        if (nul != std::string::npos) s.resize(nul);
        return s;
    }
    // Bytes up to a NUL (consumed) but at most limit of them; fails when no NUL is within
    // the limit and the end.
    std::string CString(std::size_t limit) {
        if (!ok_) return {};
        std::size_t end = offset_;
        while (end < size_ && end - offset_ <= limit && data_[end] != 0) ++end;
        if (end - offset_ > limit) {
            Fail(ReadFailure::kStringOverLimit);
            return {};
        }
        if (end >= size_) {
            Fail(ReadFailure::kStringUnterminated);
            return {};
        }
        std::string s(reinterpret_cast<const char*>(data_ + offset_), end - offset_);
        offset_ = end + 1;
        return s;
    }
    // A line up to "\n" (consumed, with a "\r" before it dropped), at most limit bytes not
    // counting the line end, so a CR LF line holds as much as an LF one; the last line may end
    // at the end of input. False past the end; fails over the limit.
    bool Line(std::string& out, std::size_t limit) {
        out.clear();
        if (!ok_ || offset_ >= size_) return false;
        std::size_t end = offset_;
        while (end < size_ && data_[end] != '\n') {
            const bool lineEnd = data_[end] == '\r' && (end + 1 == size_ || data_[end + 1] == '\n');
            if (end - offset_ >= limit && !lineEnd) return Fail(ReadFailure::kLineOverLimit);
            ++end;
        }
        out.assign(reinterpret_cast<const char*>(data_ + offset_), end - offset_);
        if (!out.empty() && out.back() == '\r') out.pop_back();
        offset_ = end < size_ ? end + 1 : end;
        return true;
    }

    // A count read from the input that must not exceed a format's limit nor ask for more
    // bytes than remain (elementSize bytes each); fails the reader otherwise.
    bool CheckCount(uint64_t count, uint64_t limit, uint64_t elementSize = 0) {
        if (!ok_) return false;
        if (count > limit) return Fail(ReadFailure::kCountOverLimit);
        if (elementSize && count > (size_ - offset_) / elementSize) return Fail(ReadFailure::kCountPastEnd);
        return true;
    }

private:
    static ByteReader Failed(ReadFailure reason) {
        ByteReader bad;
        bad.Fail(reason);
        return bad;
    }
    uint64_t Little(std::size_t n) {
        if (!Need(n)) return 0;
        uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(data_[offset_ + i]) << (8 * i);
        offset_ += n;
        return v;
    }
    uint64_t Big(std::size_t n) {
        if (!Need(n)) return 0;
        uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = (v << 8) | data_[offset_ + i];
        offset_ += n;
        return v;
    }

    const uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t offset_ = 0;
    bool ok_ = true;
    ReadFailure failure_ = ReadFailure::kNone;
};

// Multiplies sizes taken from outside input; false (and no product) when it would pass limit.
inline bool CheckedProduct(uint64_t a, uint64_t b, uint64_t limit, uint64_t& product) {
    if (a != 0 && b > limit / a) return false;
    product = a * b;
    return product <= limit;
}

}  // namespace vantor::platform
