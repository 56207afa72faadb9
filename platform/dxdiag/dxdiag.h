// The system diagnostics provider: a tree of named containers with typed properties
// describing this machine (system, display, sound, input, network, disks), filled from
// /proc, /sys, the GL renderer, the audio and input devices SDL reports and the network
// interfaces. A property with no Linux source has its empty value (an empty text, 0).
#pragma once

#include "platform/win32/com.h"
#include "platform/win32/types.h"
#include "platform/win32/variant.h"

#define DXDIAG_DX9_SDK_VERSION 111

inline constexpr GUID CLSID_DxDiagProvider = {
    0xA65B8071, 0x3BFE, 0x4213, {0x9A, 0x5B, 0x49, 0x1D, 0xA4, 0x46, 0x1C, 0xA7}};
inline constexpr GUID IID_IDxDiagProvider = {
    0x9C6B4CB0, 0x23F8, 0x49CC, {0xA3, 0xED, 0x45, 0xA5, 0x50, 0x00, 0xA6, 0xD2}};
inline constexpr GUID IID_IDxDiagContainer = {
    0x7D0F462F, 0x4064, 0x4862, {0xBC, 0x7F, 0x93, 0x3E, 0x50, 0x58, 0xC1, 0x0F}};

struct DXDIAG_INIT_PARAMS {
    DWORD dwSize;
    DWORD dwDxDiagHeaderVersion;
    BOOL bAllowWHQLChecks;
    LPVOID pReserved;
};

struct IDxDiagContainer : IUnknown {
    virtual HRESULT GetNumberOfChildContainers(DWORD* count) = 0;
    virtual HRESULT EnumChildContainerNames(DWORD index, wchar_t* name, DWORD capacity) = 0;
    // The name may be a path of child names joined by '.'.
    virtual HRESULT GetChildContainer(const wchar_t* name, IDxDiagContainer** child) = 0;
    virtual HRESULT GetNumberOfProps(DWORD* count) = 0;
    virtual HRESULT EnumPropNames(DWORD index, wchar_t* name, DWORD capacity) = 0;
    virtual HRESULT GetProp(const wchar_t* name, VARIANT* value) = 0;
};

struct IDxDiagProvider : IUnknown {
    virtual HRESULT Initialize(DXDIAG_INIT_PARAMS* parameters) = 0;
    virtual HRESULT GetRootContainer(IDxDiagContainer** root) = 0;
};

// Makes the provider for its class and interface ids (the in-process server's creation).
HRESULT CreateDxDiagProvider(REFGUID classId, REFIID interfaceId, void** object);
