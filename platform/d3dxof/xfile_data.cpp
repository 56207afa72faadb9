// Reading a data object's bytes, shared by every reader of X data objects.
#include "platform/d3dxof/xfile_data.h"

namespace vantor::platform::xfile {

using vantor::platform::ByteReader;

ByteReader DataOf(IDirectXFileData* data) {
    DWORD size = 0;
    void* bytes = nullptr;
    if (FAILED(data->GetData(nullptr, &size, &bytes))) {
        ByteReader bad;
        bad.Fail();
        return bad;
    }
    return ByteReader(bytes, size);
}

bool ReadFaces(ByteReader& in, std::vector<uint32_t>& corners, std::vector<uint32_t>* faceOfTriangle) {
    const uint32_t faces = in.U32();
    // A count that fails this check ends the read at once, but triangles already appended to
    // corners stay there.
    if (!in.CheckCount(faces, UINT32_MAX, 4)) return false;
    for (uint32_t f = 0; f < faces; ++f) {
        const uint32_t n = in.U32();
        if (!in.CheckCount(n, UINT32_MAX, 4)) return false;
        if (n < 3) {
            // The corners of a skipped face are still stepped over, so the next read lands on the
            // following face's count.
            in.Skip(std::size_t(n) * 4);
            continue;
        }
        const uint32_t first = in.U32();
        uint32_t previous = in.U32();
        for (uint32_t k = 2; k < n; ++k) {
            // Every triangle shares the face's first corner: a face 7 8 9 4 gives 7 8 9, then 7 9
            // 4.
            const uint32_t next = in.U32();
            corners.insert(corners.end(), {first, previous, next});
            if (faceOfTriangle) faceOfTriangle->push_back(f);
            previous = next;
        }
    }
    return in.Ok();
}

}  // namespace vantor::platform::xfile
