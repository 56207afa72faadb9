// Small X files made by the tests: text as written, binary through a token writer, and a walk
// that counts what a file holds.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3dxof/dxfile.h"

namespace xfile_test {

// Binary X tokens, written as the format lays them out.
class BinaryWriter {
public:
    // The float size in the header and doubles_ must agree, since a reader takes the width of each
    // float from the header. Exactly 16 characters are copied, without the terminator.
    explicit BinaryWriter(bool doubles = false) : doubles_(doubles) {
        const char* header = doubles ? "xof 0303bin 0064" : "xof 0303bin 0032";
        bytes_.assign(header, header + 16);
    }
    BinaryWriter& Token(uint16_t code) {
        Put(code);
        return *this;
    }
    // Writes the code, a 32-bit length and the characters without a terminator. "tri" takes 2 + 4
    // + 3 = 9 bytes.
    BinaryWriter& Name(const std::string& s) {
        Put(uint16_t(1));
        Put(uint32_t(s.size()));
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    // Laid out like a name, but with a further token after the characters.
    BinaryWriter& String(const std::string& s) {
        Put(uint16_t(2));
        Put(uint32_t(s.size()));
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        Put(uint16_t(0x14));
        return *this;
    }
    // One list may supply several members in a row, so callers group values as they like.
    BinaryWriter& Integers(const std::vector<uint32_t>& values) {
        Put(uint16_t(6));
        Put(uint32_t(values.size()));
        for (uint32_t v : values) Put(v);
        return *this;
    }
    BinaryWriter& Floats(const std::vector<double>& values) {
        Put(uint16_t(7));
        Put(uint32_t(values.size()));
        for (double v : values) {
            // The width follows the header: 8 bytes an element after 0064, and 4 after 0032.
            if (doubles_) Put(v);
            else Put(float(v));
        }
        return *this;
    }
    // Nothing checks that Open and Close balance, so a test can write a broken file on purpose.
    BinaryWriter& Open() { return Token(0x0A); }
    BinaryWriter& Close() { return Token(0x0B); }
    // Refers to the live buffer, so pointers taken from it are good only until the next token is
    // written.
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    template <typename T>
    void Put(T v) {
        // The type of v sets how many bytes are written, in host order and without padding. That
        // is why callers cast: uint16_t(1) gives the two bytes of a token code, where a plain 1
        // would give four.
        const std::size_t at = bytes_.size();
        bytes_.resize(at + sizeof v);
        std::memcpy(bytes_.data() + at, &v, sizeof v);
    }
    bool doubles_;
    std::vector<uint8_t> bytes_;
};

// A file object with the retained-mode templates registered.
inline IDirectXFile* NewFile() {
    IDirectXFile* file = nullptr;
    if (FAILED(DirectXFileCreate(&file))) return nullptr;
    // A file object without its templates would make later tests fail in confusing ways, so the
    // caller gets either a complete one, which it must release, or null.
    if (FAILED(vantor::platform::xfile::RegisterRetainedModeTemplates(file))) {
        file->Release();
        return nullptr;
    }
    return file;
}

inline HRESULT Open(IDirectXFile* file, const void* data, std::size_t size, IDirectXFileEnumObject** out) {
    // Describes the caller's buffer without copying it here.
    DXFILELOADMEMORY memory{data, DWORD(size)};
    return file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, out);
}
inline HRESULT Open(IDirectXFile* file, const std::string& text, IDirectXFileEnumObject** out) {
    // Passes the length and not a terminated string, so an empty text arrives as a file of zero
    // bytes.
    return Open(file, text.data(), text.size(), out);
}

inline std::string NameOf(IDirectXFileObject* object) {
    DWORD size = 0;
    // The first call, with no buffer, asks for the size including the terminator. "tri" reports 4,
    // and the last resize cuts the string back to 3. A size of 0 gives an empty string.
    object->GetName(nullptr, &size);
    std::string name(size, '\0');
    object->GetName(name.data(), &size);
    name.resize(size ? size - 1 : 0);
    return name;
}

inline uint32_t Dword(IDirectXFileData* data, const char* member) {
    DWORD size = 0;
    void* p = nullptr;
    // The all-ones result stands for a missing or too short member, so a comparison with an
    // expected count fails instead of reading bad memory.
    if (FAILED(data->GetData(member, &size, &p)) || size < 4) return 0xFFFFFFFFu;
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// What a walk over every data object (references not followed) finds.
struct Counts {
    int frames = 0;
    int meshes = 0;
    long vertices = 0;
    long faces = 0;
    int references = 0;
    int animationSets = 0;
    int animations = 0;
    int skinWeights = 0;
};

// Borrows data and leaves its release to the caller. The walk uses up the child cursor inside the
// object, so afterwards GetNextObject is at its end.
inline void CountObject(IDirectXFileData* data, Counts& counts) {
    const GUID* type = nullptr;
    data->GetType(&type);
    if (*type == TID_D3DRMFrame) ++counts.frames;
    if (*type == TID_D3DRMAnimationSet) ++counts.animationSets;
    if (*type == TID_D3DRMAnimation) ++counts.animations;
    if (*type == DXFILEOBJ_SkinWeights) ++counts.skinWeights;
    if (*type == TID_D3DRMMesh) {
        ++counts.meshes;
        counts.vertices += Dword(data, "nVertices");
        counts.faces += Dword(data, "nFaces");
    }
    IDirectXFileObject* child = nullptr;
    while (SUCCEEDED(data->GetNextObject(&child))) {
        IDirectXFileData* childData = nullptr;
        IDirectXFileDataReference* reference = nullptr;
        // A child is first asked whether it is data, and only then whether it is a reference. One
        // that is neither is released uncounted.
        if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&childData)))) {
            CountObject(childData, counts);
            childData->Release();
        } else if (SUCCEEDED(
                       child->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&reference)))) {
            // References are counted but not resolved. A frame may refer to itself, and following
            // that would recurse without end.
            ++counts.references;
            reference->Release();
        }
        child->Release();
    }
}

inline Counts CountAll(IDirectXFileEnumObject* e) {
    Counts counts;
    IDirectXFileData* data = nullptr;
    // Stops at the first failure of any sort and leaves the enumerator used up. Releasing it stays
    // with the caller.
    while (SUCCEEDED(e->GetNextDataObject(&data))) {
        CountObject(data, counts);
        data->Release();
    }
    return counts;
}

}  // namespace xfile_test
