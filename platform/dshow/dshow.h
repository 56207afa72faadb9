// DirectShow as the engine uses it: COM creation of a filter graph that renders a music
// file, the graph's control, event, seeking, position and audio interfaces, and the video
// interfaces the video slots hold. Interfaces are abstract classes with one shared
// reference count per object, released with Release.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/com.h"
#include "platform/win32/types.h"

using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using REFCLSID = const GUID&;
using CLSID = GUID;
using REFERENCE_TIME = LONGLONG;  // 100 ns units
using REFTIME = double;           // seconds
using OAFilterState = LONG;
using OAHWND = LONG_PTR;
using OAEVENT = LONG_PTR;

#ifndef E_ABORT
#define E_ABORT ((HRESULT)0x80004004)
#endif
#ifndef REGDB_E_CLASSNOTREG
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#endif
#ifndef CLASS_E_NOAGGREGATION
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)
#endif

// Graph failures.
#define VFW_E_NOT_FOUND ((HRESULT)0x80040216)
#define VFW_E_CANNOT_RENDER ((HRESULT)0x80040218)
#define VFW_E_TYPE_NOT_ACCEPTED ((HRESULT)0x8004022A)
#define VFW_E_UNSUPPORTED_STREAM ((HRESULT)0x8004022F)
#define VFW_E_WRONG_STATE ((HRESULT)0x80040227)

#ifndef CLSCTX_INPROC_SERVER
#define CLSCTX_INPROC_SERVER 0x1
#endif

// Events a graph queues for GetEvent.
#define EC_COMPLETE 0x01
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03

#ifndef INFINITE
#define INFINITE 0xFFFFFFFF
#endif

// Seeking flags (the positioning kind sits in the low two bits).
#define AM_SEEKING_NoPositioning 0x0
#define AM_SEEKING_AbsolutePositioning 0x1
#define AM_SEEKING_RelativePositioning 0x2
#define AM_SEEKING_IncrementalPositioning 0x3
#define AM_SEEKING_PositioningBitsMask 0x3

// Filter states answered by IMediaControl::GetState.
#define State_Stopped 0
#define State_Paused 1
#define State_Running 2

// Class and format ids.
inline constexpr GUID CLSID_FilterGraph = {
    0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID CLSID_VideoRendererBase = {
    0x71771540, 0x2017, 0x11CF, {0xAE, 0x26, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};
inline constexpr GUID FORMAT_VideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID MEDIATYPE_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_RGB24 = {
    0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// Interface ids of this platform layer.
inline constexpr GUID IID_IGraphBuilder = {
    0x7A4E0002, 0x5D1B, 0x4C1E, {0x9B, 0x10, 0x56, 0x41, 0x4E, 0x54, 0x4F, 0x52}};
inline constexpr GUID IID_IMediaControl = {
    0x7A4E0003, 0x5D1B, 0x4C1E, {0x9B, 0x10, 0x56, 0x41, 0x4E, 0x54, 0x4F, 0x52}};
inline constexpr GUID IID_IMediaEventEx = {
    0x7A4E0004, 0x5D1B, 0x4C1E, {0x9B, 0x10, 0x56, 0x41, 0x4E, 0x54, 0x4F, 0x52}};
inline constexpr GUID IID_IMediaSeeking = {
    0x7A4E0005, 0x5D1B, 0x4C1E, {0x9B, 0x10, 0x56, 0x41, 0x4E, 0x54, 0x4F, 0x52}};
inline constexpr GUID IID_IBasicAudio = {0x7A4E0006, 0x5D1B, 0x4C1E, {0x9B, 0x10, 0x56, 0x41, 0x4E, 0x54, 0x4F, 0x52}};
inline constexpr GUID IID_IMediaPosition = {
    0x7A4E0007, 0x5D1B, 0x4C1E, {0x9B, 0x10, 0x56, 0x41, 0x4E, 0x54, 0x4F, 0x52}};
inline constexpr GUID IID_IVideoWindow = {0x7A4E0008, 0x5D1B, 0x4C1E, {0x9B, 0x10, 0x56, 0x41, 0x4E, 0x54, 0x4F, 0x52}};
inline constexpr GUID IID_IDvdControl2 = {0x7A4E0009, 0x5D1B, 0x4C1E, {0x9B, 0x10, 0x56, 0x41, 0x4E, 0x54, 0x4F, 0x52}};
inline constexpr GUID IID_IDvdInfo2 = {0x7A4E000A, 0x5D1B, 0x4C1E, {0x9B, 0x10, 0x56, 0x41, 0x4E, 0x54, 0x4F, 0x52}};

struct IGraphBuilder : IUnknown {
public:
    // Builds the playback chain for the file; the second argument is unused and must be null.
    virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;

protected:
    ~IGraphBuilder() = default;
};

struct IMediaControl : IUnknown {
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG msTimeout, OAFilterState* state) = 0;

protected:
    ~IMediaControl() = default;
};

struct IMediaEventEx : IUnknown {
    // E_ABORT when no event arrives within the wait (INFINITE waits for one).
    virtual HRESULT GetEvent(LONG* eventCode, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) = 0;
    virtual HRESULT FreeEventParams(LONG eventCode, LONG_PTR param1, LONG_PTR param2) = 0;

protected:
    ~IMediaEventEx() = default;
};

struct IMediaSeeking : IUnknown {
    // Positions in 100 ns units; either pointer may be null when its flags say no positioning.
    virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;
    virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
    virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
    virtual HRESULT GetDuration(LONGLONG* duration) = 0;
    virtual HRESULT SetRate(double rate) = 0;
    virtual HRESULT GetRate(double* rate) = 0;

protected:
    ~IMediaSeeking() = default;
};

struct IBasicAudio : IUnknown {
    // Volume in hundredths of a decibel, -10000 (silence) .. 0; balance -10000 (left only)
    // .. 10000 (right only).
    virtual HRESULT put_Volume(LONG volume) = 0;
    virtual HRESULT get_Volume(LONG* volume) = 0;
    virtual HRESULT put_Balance(LONG balance) = 0;
    virtual HRESULT get_Balance(LONG* balance) = 0;

protected:
    ~IBasicAudio() = default;
};

struct IMediaPosition : IUnknown {
    virtual HRESULT get_Duration(REFTIME* length) = 0;
    virtual HRESULT put_CurrentPosition(REFTIME time) = 0;
    virtual HRESULT get_CurrentPosition(REFTIME* time) = 0;
    virtual HRESULT get_StopTime(REFTIME* time) = 0;
    virtual HRESULT put_StopTime(REFTIME time) = 0;
    virtual HRESULT put_Rate(double rate) = 0;
    virtual HRESULT get_Rate(double* rate) = 0;

protected:
    ~IMediaPosition() = default;
};

// Video interfaces held by video slots (no graph of this layer offers them).
struct IVideoWindow : IUnknown {
    virtual HRESULT put_Visible(LONG visible) = 0;
    virtual HRESULT put_Owner(OAHWND owner) = 0;
    virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;

protected:
    ~IVideoWindow() = default;
};

struct IDvdCmd;
#define DVD_CMD_FLAG_Block 0x4

struct IDvdControl2 : IUnknown {
    virtual HRESULT Stop() = 0;
    virtual HRESULT PlayChapterInTitle(ULONG title, ULONG chapter, DWORD flags, IDvdCmd** command) = 0;

protected:
    ~IDvdControl2() = default;
};

struct IDvdInfo2 : IUnknown {
    virtual HRESULT GetNumberOfChapters(ULONG title, ULONG* chapters) = 0;

protected:
    ~IDvdInfo2() = default;
};

// COM creation: the filter graph (CLSID_FilterGraph) is the one class served here.
HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID iid, void** object);

// ANSI to UTF-16 as the engine passes file names to DirectShow: the ANSI code page is
// Windows-1252 here. With outputChars 0 answers the length needed (with the terminator when
// the input length is -1); otherwise the characters written, or 0 when they do not fit.
#ifndef CP_ACP
#define CP_ACP 0
#endif
#ifndef MB_PRECOMPOSED
#define MB_PRECOMPOSED 0x1
#endif
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* input, int inputBytes, WCHAR* output, int outputChars);

namespace vantor::dshow {

// UTF-16 to UTF-8, for handing wide names to Linux file calls.
std::string WideToUtf8(LPCWSTR text);

}  // namespace vantor::dshow
