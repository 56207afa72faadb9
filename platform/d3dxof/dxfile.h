// The X-file interface: a file object that registers templates and opens X files (text or
// binary, 32- or 64-bit floats) as an enumeration of data objects. Each data object has a
// template type, an optional name, its data laid out by the template and ordered children:
// data objects, references to named objects (resolved on request) and binary objects.
//
// What a caller must know:
// - The retained-mode template set (Header, Vector, ..., Mesh, Frame, the animation
//   templates, up to RightHanded) is registered with RegisterRetainedModeTemplates; the
//   skinning templates and FVFData are not in it, so a file that uses them declares them, or
//   the reader registers them too with RegisterMeshTemplates (as the mesh loaders do).
//   Templates a file declares count for that file only.
// - A file is read whole and checked when it is opened: a file using a template neither
//   registered nor declared, a syntax error, a compressed file, an empty file or one past
//   kMaxXFileBytes fails CreateEnumObject, and nothing is enumerated.
// - Data layout: WORD 2 bytes, DWORD and FLOAT 4 (64-bit files' floats are narrowed), DOUBLE
//   8, CHAR/UCHAR/BYTE 1, STRING a native char pointer valid while any object of the file is
//   held; arrays and nested templates inline, no padding.
// - Every object holds the parsed file, so children and resolved references outlive the
//   enumerator.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/win32/com.h"
#include "platform/win32/types.h"

namespace vantor::platform::xfile {

// Limits of the reader, named once.
inline constexpr std::size_t kMaxXFileBytes = 256u << 20;
inline constexpr int kMaxXNesting = 256;              // data objects and template members
inline constexpr std::size_t kMaxXNameLength = 4096;  // names, strings
inline constexpr std::size_t kMaxXDataBytes = 1u << 30;
inline constexpr std::size_t kMaxXTemplateMembers = 4096;
inline constexpr std::size_t kMaxXArrayDimensions = 8;

// What a walk of a file's data may visit (references included) and the vertices it may read,
// at most, and for a file of n bytes at most per-byte x n + kXWalkAnyFile of each: references
// of a few bytes cannot make more than the file's size may hold.
inline constexpr long kMaxXWalkSteps = 4000000;
inline constexpr long kMaxXTotalVertices = 1L << 24;
inline constexpr long kXStepsPerByte = 16;
inline constexpr long kXVerticesPerByte = 16;
inline constexpr long kXWalkAnyFile = 4096;
inline long XWalkStepLimit(std::size_t fileBytes) {
    return fileBytes >= std::size_t(kMaxXWalkSteps)
               ? kMaxXWalkSteps
               : std::min(kMaxXWalkSteps, kXStepsPerByte * long(fileBytes) + kXWalkAnyFile);
}
inline long XWalkVertexLimit(std::size_t fileBytes) {
    return fileBytes >= std::size_t(kMaxXTotalVertices)
               ? kMaxXTotalVertices
               : std::min(kMaxXTotalVertices, kXVerticesPerByte * long(fileBytes) + kXWalkAnyFile);
}

}  // namespace vantor::platform::xfile

using DXFILEFORMAT = DWORD;
inline constexpr DXFILEFORMAT DXFILEFORMAT_BINARY = 0;
inline constexpr DXFILEFORMAT DXFILEFORMAT_TEXT = 1;
inline constexpr DXFILEFORMAT DXFILEFORMAT_COMPRESSED = 2;

using DXFILELOADOPTIONS = DWORD;
inline constexpr DXFILELOADOPTIONS DXFILELOAD_FROMFILE = 0;
inline constexpr DXFILELOADOPTIONS DXFILELOAD_FROMMEMORY = 2;

struct DXFILELOADMEMORY {
    const void* lpMemory;
    DWORD dSize;
};

// Results: 0 on success, failures in the X-file facility.
constexpr HRESULT MakeXFileError(int code) { return HRESULT(0x88760000u | unsigned(code)); }
inline constexpr HRESULT DXFILE_OK = 0;
inline constexpr HRESULT DXFILEERR_BADOBJECT = MakeXFileError(850);
inline constexpr HRESULT DXFILEERR_BADVALUE = MakeXFileError(851);
inline constexpr HRESULT DXFILEERR_BADTYPE = MakeXFileError(852);
inline constexpr HRESULT DXFILEERR_BADALLOC = MakeXFileError(854);
inline constexpr HRESULT DXFILEERR_NOTFOUND = MakeXFileError(855);
inline constexpr HRESULT DXFILEERR_FILENOTFOUND = MakeXFileError(857);
inline constexpr HRESULT DXFILEERR_BADFILETYPE = MakeXFileError(861);
inline constexpr HRESULT DXFILEERR_BADFILEVERSION = MakeXFileError(862);
inline constexpr HRESULT DXFILEERR_BADFILEFLOATSIZE = MakeXFileError(863);
inline constexpr HRESULT DXFILEERR_BADFILECOMPRESSIONTYPE = MakeXFileError(864);
inline constexpr HRESULT DXFILEERR_BADFILE = MakeXFileError(865);
inline constexpr HRESULT DXFILEERR_PARSEERROR = MakeXFileError(866);
inline constexpr HRESULT DXFILEERR_NOTEMPLATE = MakeXFileError(867);
inline constexpr HRESULT DXFILEERR_BADARRAYSIZE = MakeXFileError(868);
inline constexpr HRESULT DXFILEERR_BADDATAREFERENCE = MakeXFileError(869);
inline constexpr HRESULT DXFILEERR_NOMOREOBJECTS = MakeXFileError(871);
inline constexpr HRESULT DXFILEERR_NOMOREDATA = MakeXFileError(874);

// Interface ids (ours).
inline constexpr GUID IID_IDirectXFile = {0x7A4E0D01, 0x1F00, 0x4A10, {0x9B, 0x10, 0x58, 0x46, 0x49, 0x4C, 0x45, 0x01}};
inline constexpr GUID IID_IDirectXFileEnumObject = {
    0x7A4E0D02, 0x1F00, 0x4A10, {0x9B, 0x10, 0x58, 0x46, 0x49, 0x4C, 0x45, 0x02}};
inline constexpr GUID IID_IDirectXFileObject = {
    0x7A4E0D03, 0x1F00, 0x4A10, {0x9B, 0x10, 0x58, 0x46, 0x49, 0x4C, 0x45, 0x03}};
inline constexpr GUID IID_IDirectXFileData = {
    0x7A4E0D04, 0x1F00, 0x4A10, {0x9B, 0x10, 0x58, 0x46, 0x49, 0x4C, 0x45, 0x04}};
inline constexpr GUID IID_IDirectXFileDataReference = {
    0x7A4E0D05, 0x1F00, 0x4A10, {0x9B, 0x10, 0x58, 0x46, 0x49, 0x4C, 0x45, 0x05}};
inline constexpr GUID IID_IDirectXFileBinary = {
    0x7A4E0D06, 0x1F00, 0x4A10, {0x9B, 0x10, 0x58, 0x46, 0x49, 0x4C, 0x45, 0x06}};

// Template ids of the retained-mode set and of the templates files declare for skinning.
inline constexpr GUID TID_D3DRMHeader = {0x3D82AB43, 0x62DA, 0x11CF, {0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33}};
inline constexpr GUID TID_D3DRMMesh = {0x3D82AB44, 0x62DA, 0x11CF, {0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33}};
inline constexpr GUID TID_D3DRMFrame = {0x3D82AB46, 0x62DA, 0x11CF, {0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33}};
inline constexpr GUID TID_D3DRMMaterial = {
    0x3D82AB4D, 0x62DA, 0x11CF, {0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33}};
inline constexpr GUID TID_D3DRMAnimation = {
    0x3D82AB4F, 0x62DA, 0x11CF, {0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33}};
inline constexpr GUID TID_D3DRMAnimationSet = {
    0x3D82AB50, 0x62DA, 0x11CF, {0xAB, 0x39, 0x00, 0x20, 0xAF, 0x71, 0xE4, 0x33}};
inline constexpr GUID TID_D3DRMMeshTextureCoords = {
    0xF6F23F40, 0x7686, 0x11CF, {0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3}};
inline constexpr GUID TID_D3DRMFrameTransformMatrix = {
    0xF6F23F41, 0x7686, 0x11CF, {0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3}};
inline constexpr GUID TID_D3DRMMeshMaterialList = {
    0xF6F23F42, 0x7686, 0x11CF, {0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3}};
inline constexpr GUID TID_D3DRMMeshNormals = {
    0xF6F23F43, 0x7686, 0x11CF, {0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3}};
inline constexpr GUID TID_D3DRMMeshVertexColors = {
    0x1630B821, 0x7842, 0x11CF, {0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3}};
inline constexpr GUID TID_D3DRMTextureFilename = {
    0xA42790E1, 0x7810, 0x11CF, {0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3}};
inline constexpr GUID TID_D3DRMAnimationKey = {
    0x10DD46A8, 0x775B, 0x11CF, {0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3}};
inline constexpr GUID TID_D3DRMAnimationOptions = {
    0xE2BF56C0, 0x840F, 0x11CF, {0x8F, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xA3}};
inline constexpr GUID DXFILEOBJ_XSkinMeshHeader = {
    0x3CF169CE, 0xFF7C, 0x44AB, {0x93, 0xC0, 0xF7, 0x8F, 0x62, 0xD1, 0x72, 0xE2}};
inline constexpr GUID DXFILEOBJ_SkinWeights = {
    0x6F0D123B, 0xBAD2, 0x4167, {0xA0, 0xD0, 0x80, 0x22, 0x4F, 0x25, 0xFA, 0xBB}};
inline constexpr GUID DXFILEOBJ_FVFData = {
    0xB6E70A0E, 0x8EF9, 0x4E83, {0x94, 0xAD, 0xEC, 0xC8, 0xB0, 0xC0, 0x48, 0x97}};

struct IDirectXFileData;

// What every child of a data object is.
struct IDirectXFileObject : IUnknown {
    // The name into a buffer of *size bytes (terminated); *size becomes the bytes needed.
    // An unnamed object gives the empty name.
    virtual HRESULT GetName(LPSTR name, DWORD* size) = 0;
    virtual HRESULT GetId(GUID* id) = 0;

protected:
    ~IDirectXFileObject() = default;
};

struct IDirectXFileData : IDirectXFileObject {
    // The whole data (member null) or one top-level member's: its address and size in bytes.
    virtual HRESULT GetData(LPCSTR member, DWORD* size, void** data) = 0;
    // The template's id.
    virtual HRESULT GetType(const GUID** type) = 0;
    // The next child in file order; DXFILEERR_NOMOREOBJECTS after the last.
    virtual HRESULT GetNextObject(IDirectXFileObject** child) = 0;

protected:
    ~IDirectXFileData() = default;
};

struct IDirectXFileDataReference : IDirectXFileObject {
    virtual HRESULT Resolve(IDirectXFileData** data) = 0;

protected:
    ~IDirectXFileDataReference() = default;
};

// Binary children: the reader makes none from the formats it reads, callers pass them over.
struct IDirectXFileBinary : IDirectXFileObject {
    virtual HRESULT GetSize(DWORD* size) = 0;
    virtual HRESULT GetMimeType(LPCSTR* type) = 0;
    virtual HRESULT Read(void* data, DWORD size, DWORD* read) = 0;

protected:
    ~IDirectXFileBinary() = default;
};

struct IDirectXFileEnumObject : IUnknown {
    // The next top-level data object; DXFILEERR_NOMOREOBJECTS after the last.
    virtual HRESULT GetNextDataObject(IDirectXFileData** data) = 0;
    virtual HRESULT GetDataObjectByName(LPCSTR name, IDirectXFileData** data) = 0;
    virtual HRESULT GetDataObjectById(REFGUID id, IDirectXFileData** data) = 0;

protected:
    ~IDirectXFileEnumObject() = default;
};

struct IDirectXFile : IUnknown {
    // Source: a Linux path (DXFILELOAD_FROMFILE) or a DXFILELOADMEMORY (FROMMEMORY).
    virtual HRESULT CreateEnumObject(const void* source, DXFILELOADOPTIONS options, IDirectXFileEnumObject** out) = 0;
    // Templates in X form (text or binary, with the header); data objects are refused.
    virtual HRESULT RegisterTemplates(const void* data, DWORD size) = 0;

protected:
    ~IDirectXFile() = default;
};

HRESULT DirectXFileCreate(IDirectXFile** out);

namespace vantor::platform::xfile {

// The retained-mode template set, as X text.
const char* RetainedModeTemplates();
std::size_t RetainedModeTemplatesSize();
// RegisterTemplates with that set.
HRESULT RegisterRetainedModeTemplates(IDirectXFile* file);
// That set and the templates a mesh loader adds (XSkinMeshHeader, VertexDuplicationIndices,
// SkinWeights, FVFData, VertexElement, DeclData, the effect templates, AnimTicksPerSecond,
// CompressedAnimationSet, the patches), as files written for meshes use them undeclared.
HRESULT RegisterMeshTemplates(IDirectXFile* file);

}  // namespace vantor::platform::xfile
