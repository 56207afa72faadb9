// SystemDiagnostics: reads the diagnostics provider's container tree into plain records,
// in the provider's property order. Every reader stops at its first failing call and keeps
// what it read so far; records are zero-filled and owned by the object.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dxdiag/dxdiag.h"
#include "platform/dxdiag/dxdiag_properties.h"

namespace vantor::system {

// Turns one entry of a property list into a field declaration, choosing the macro by kind. The
// entry (TEXT, 16, szX) becomes char szX[16]; for the other kinds the length is ignored. The
// expansions carry their own semicolon, so the lists need no separators.
#define VANTOR_DXDIAG_FIELD(kind, length, name) VANTOR_DXDIAG_FIELD_##kind(length, name)
#define VANTOR_DXDIAG_FIELD_U32(length, name) uint32_t name;
#define VANTOR_DXDIAG_FIELD_I32(length, name) int32_t name;
// Wider than the provider's boolean; DxDiagGetBool stores 1 for its VARIANT_TRUE, which is -1.
#define VANTOR_DXDIAG_FIELD_BOOL(length, name) int32_t name;
#define VANTOR_DXDIAG_FIELD_U64(length, name) uint64_t name;
#define VANTOR_DXDIAG_FIELD_TEXT(length, name) char name[length];

// Serves both driver files and DirectX files; for the latter szPath stays empty because
// ReadDirectXFiles does not ask for it.
struct FileInfoRecord {
    DXDIAG_FILE_INFO_PROPERTIES(VANTOR_DXDIAG_FIELD)
};
// In extendedCpuBits row i belongs to function 0x80000009 + i and column k to bits 32k to 32k +
// 31, so [1][2] holds bits 64 to 95 of 0x8000000A.
struct SystemInfoRecord {
    DXDIAG_SYSTEM_INFO_PROPERTIES(VANTOR_DXDIAG_FIELD)
    uint32_t extendedCpuBits[16][4];
};
struct SystemDeviceRecord {
    DXDIAG_SYSTEM_DEVICE_PROPERTIES(VANTOR_DXDIAG_FIELD)
    std::vector<std::unique_ptr<FileInfoRecord>> drivers;
};
struct DirectXFilesRecord {
    DXDIAG_DIRECTX_FILES_PROPERTIES(VANTOR_DXDIAG_FIELD)
    std::vector<std::unique_ptr<FileInfoRecord>> files;
};
struct DxvaCapsRecord {
    DXDIAG_DXVA_CAPS_PROPERTIES(VANTOR_DXDIAG_FIELD)
};
struct DisplayInfoRecord {
    DXDIAG_DISPLAY_INFO_PROPERTIES(VANTOR_DXDIAG_FIELD)
    std::vector<std::unique_ptr<DxvaCapsRecord>> deinterlaceCaps;
};
struct SoundDeviceRecord {
    DXDIAG_SOUND_DEVICE_PROPERTIES(VANTOR_DXDIAG_FIELD)
};
struct SoundCaptureRecord {
    DXDIAG_SOUND_CAPTURE_PROPERTIES(VANTOR_DXDIAG_FIELD)
};
struct MusicPortRecord {
    DXDIAG_MUSIC_PORT_PROPERTIES(VANTOR_DXDIAG_FIELD)
};
struct MusicInfoRecord {
    DXDIAG_MUSIC_INFO_PROPERTIES(VANTOR_DXDIAG_FIELD)
    std::vector<std::unique_ptr<MusicPortRecord>> ports;
};
struct InputDeviceRecord {
    DXDIAG_INPUT_DEVICE_PROPERTIES(VANTOR_DXDIAG_FIELD)
};
// A node of a device tree. It owns its children, so freeing a node frees the whole branch below
// it.
struct RelatedDeviceRecord {
    DXDIAG_RELATED_DEVICE_PROPERTIES(VANTOR_DXDIAG_FIELD)
    std::vector<std::unique_ptr<FileInfoRecord>> drivers;
    std::vector<std::unique_ptr<RelatedDeviceRecord>> children;
};
struct InputInfoRecord {
    DXDIAG_INPUT_INFO_PROPERTIES(VANTOR_DXDIAG_FIELD)
    std::vector<std::unique_ptr<InputDeviceRecord>> devices;
    std::vector<std::unique_ptr<RelatedDeviceRecord>> gameports, usbRoot, ps2Devices;
};
struct NetworkAppRecord {
    DXDIAG_NETWORK_APP_PROPERTIES(VANTOR_DXDIAG_FIELD)
};
struct NetworkSpRecord {
    DXDIAG_NETWORK_SP_PROPERTIES(VANTOR_DXDIAG_FIELD)
};
struct NetworkAdapterRecord {
    DXDIAG_NETWORK_ADAPTER_PROPERTIES(VANTOR_DXDIAG_FIELD)
};
struct VoiceCodecRecord {
    DXDIAG_VOICE_CODEC_PROPERTIES(VANTOR_DXDIAG_FIELD)
};
// The lists are filled in the order declared, so an empty one may mean that an earlier one failed.
struct NetworkInfoRecord {
    DXDIAG_NETWORK_INFO_PROPERTIES(VANTOR_DXDIAG_FIELD)
    std::vector<std::unique_ptr<NetworkAppRecord>> applications;
    std::vector<std::unique_ptr<NetworkSpRecord>> serviceProviders;
    std::vector<std::unique_ptr<NetworkAdapterRecord>> adapters;
    std::vector<std::unique_ptr<VoiceCodecRecord>> voiceCodecs;
};
struct ShowFilterRecord {
    DXDIAG_SHOW_FILTER_PROPERTIES(VANTOR_DXDIAG_FIELD)
};
struct ShowInfoRecord {
    std::vector<std::unique_ptr<ShowFilterRecord>> filters;
};
struct LogicalDiskRecord {
    DXDIAG_LOGICAL_DISK_PROPERTIES(VANTOR_DXDIAG_FIELD)
    std::vector<std::unique_ptr<FileInfoRecord>> drivers;
};

// Property getters: E_INVALIDARG when the value has another type.
HRESULT DxDiagGetString(IDxDiagContainer* container, const wchar_t* name, char* destination, std::size_t length);
HRESULT DxDiagGetDword(IDxDiagContainer* container, const wchar_t* name, uint32_t* destination);
HRESULT DxDiagGetInt(IDxDiagContainer* container, const wchar_t* name, int32_t* destination);
HRESULT DxDiagGetBool(IDxDiagContainer* container, const wchar_t* name, int32_t* destination);
// Expects a property stored as decimal text: 4294967296 in the text becomes 2 to the power 32.
HRESULT DxDiagGetInt64(IDxDiagContainer* container, const wchar_t* name, uint64_t* destination);

// Owns the provider connection and the records read through it. Call Init once, then QueryAll or
// single readers; pointers into the records are valid only as long as the object lives.
class SystemDiagnostics {
public:
    SystemDiagnostics() = default;
    // A copy would carry comInitialised with it, and its destructor would then uninitialise COM a
    // second time.
    SystemDiagnostics(const SystemDiagnostics&) = delete;
    SystemDiagnostics& operator=(const SystemDiagnostics&) = delete;
    ~SystemDiagnostics();

    HRESULT Init(bool allowWhqlChecks);
    HRESULT QueryAll();

    // The readers need root, so before a successful Init they return E_FAIL. A later failure can
    // leave partly filled records behind.
    HRESULT ReadSystemInfo();
    HRESULT ReadSystemDevices();
    HRESULT ReadDirectXFiles();
    HRESULT ReadDisplayDevices();
    HRESULT ReadSoundDevices();
    HRESULT ReadMusicInfo();
    HRESULT ReadInputInfo();
    HRESULT ReadNetworkInfo();
    HRESULT ReadShowInfo();
    HRESULT ReadLogicalDisks();

    ComRef<IDxDiagProvider> provider;
    ComRef<IDxDiagContainer> root;
    // Set when Init's CoInitialize succeeded and the destructor therefore owes one CoUninitialize.
    bool comInitialised = false;
    // For this and the other single records, null means that no record could be created; test
    // before use.
    std::unique_ptr<SystemInfoRecord> systemInfo;
    std::vector<std::unique_ptr<SystemDeviceRecord>> systemDevices;
    std::unique_ptr<DirectXFilesRecord> directXFiles;
    std::vector<std::unique_ptr<DisplayInfoRecord>> displayDevices;
    std::vector<std::unique_ptr<SoundDeviceRecord>> soundDevices;
    std::vector<std::unique_ptr<SoundCaptureRecord>> soundCaptureDevices;
    std::unique_ptr<MusicInfoRecord> musicInfo;
    std::unique_ptr<InputInfoRecord> inputInfo;
    std::unique_ptr<NetworkInfoRecord> networkInfo;
    std::unique_ptr<ShowInfoRecord> showInfo;
    std::vector<std::unique_ptr<LogicalDiskRecord>> logicalDisks;
};

}  // namespace vantor::system
