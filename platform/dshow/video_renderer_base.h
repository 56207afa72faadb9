// The base of video renderers that take decoded frames into the engine: media types, media
// samples and the renderer base class whose format check, format set-up and per-sample
// render a derived renderer supplies.
#pragma once

#include <cstdint>

#include "platform/dshow/dshow.h"
#include "platform/win32/gdi.h"

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

// A media type that owns nothing: the format block belongs to whoever built it.
class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType() : AM_MEDIA_TYPE{} {}
    const GUID* Type() const { return &majortype; }
    const GUID* Subtype() const { return &subtype; }
    const GUID* FormatType() const { return &formattype; }
    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
};

// One buffer of decoded data handed to a renderer.
class IMediaSample {
public:
    virtual ~IMediaSample() = default;
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    virtual LONG GetActualDataLength() = 0;
};

class CBaseVideoRenderer {
public:
    CBaseVideoRenderer(REFCLSID classId, const char* name, IUnknown* outer, HRESULT* result)
        : classId_(classId), name_(name) {
        (void)outer;
        if (result) *result = S_OK;
    }
    virtual ~CBaseVideoRenderer() = default;
    CBaseVideoRenderer(const CBaseVideoRenderer&) = delete;
    CBaseVideoRenderer& operator=(const CBaseVideoRenderer&) = delete;

    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    virtual HRESULT SetMediaType(const CMediaType* type) = 0;
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;

    // What the upstream connection does: check the type, then let the renderer set up.
    HRESULT ConnectMediaType(const CMediaType* type) {
        HRESULT hr = CheckMediaType(type);
        if (FAILED(hr)) return hr;
        return SetMediaType(type);
    }
    // One sample arriving on the streaming thread.
    HRESULT Receive(IMediaSample* sample) { return sample ? DoRenderSample(sample) : E_POINTER; }

    const GUID& ClassId() const { return classId_; }
    const char* Name() const { return name_; }

private:
    GUID classId_;
    const char* name_;
};
