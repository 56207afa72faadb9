/*
 * Connects to the DxDiag provider over COM and copies its tree of property containers into plain
 * records. Init has to succeed before the readers have a root to work from; QueryAll then runs
 * them, and each opens its container by path, creates a zeroed record and fills it. The property
 * lists are macros: the list that declares a record's fields is expanded here into one typed read
 * per field. Containers are held only while being read, whereas the records stay in the
 * SystemDiagnostics object.
 */
#include "services/system/system_diagnostics.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/win32/com.h"

namespace vantor::system {

namespace {

// A container released when the reader leaves, whatever way it leaves.
using Held = ComRef<IDxDiagContainer>;

// VANTOR_DXDIAG_READ forms these names by joining Get to the kind in a property list, so a new
// kind needs a function here and a VANTOR_DXDIAG_FIELD_ macro in the header.
HRESULT GetU32(IDxDiagContainer* c, const wchar_t* n, uint32_t& d) { return DxDiagGetDword(c, n, &d); }
HRESULT GetI32(IDxDiagContainer* c, const wchar_t* n, int32_t& d) { return DxDiagGetInt(c, n, &d); }
HRESULT GetBOOL(IDxDiagContainer* c, const wchar_t* n, int32_t& d) { return DxDiagGetBool(c, n, &d); }
HRESULT GetU64(IDxDiagContainer* c, const wchar_t* n, uint64_t& d) { return DxDiagGetInt64(c, n, &d); }
template <std::size_t N>
HRESULT GetTEXT(IDxDiagContainer* c, const wchar_t* n, char (&d)[N]) {
    return DxDiagGetString(c, n, d, N);
}

// Expands to one read that leaves the enclosing function or lambda on failure, and relies on c, r
// and hr being in scope there. The field name doubles as the property name: an entry of kind U32
// named dwX becomes GetU32 on property dwX into r->dwX. The length is unused because GetTEXT
// deduces it from the array.
#define VANTOR_DXDIAG_READ(kind, length, name) \
    if (FAILED(hr = Get##kind(c, DXDIAG_WIDE(#name), r->name))) return hr;

// szPath is read ahead of the other properties or not at all, as the list expansion skips it by
// name. With withPath false the field keeps its zeros and a container lacking that property does
// not end the read.
HRESULT ReadFileInfo(IDxDiagContainer* c, FileInfoRecord* r, bool withPath) {
    HRESULT hr = S_OK;
    if (withPath && FAILED(hr = GetTEXT(c, L"szPath", r->szPath))) return hr;
#define VANTOR_FILE_FIELD(kind, length, name) \
    if (std::strcmp(#name, "szPath") != 0) VANTOR_DXDIAG_READ(kind, length, name)
    DXDIAG_FILE_INFO_PROPERTIES(VANTOR_FILE_FIELD)
#undef VANTOR_FILE_FIELD
    return hr;
}

// Turns a null parent and a success without a container into E_FAIL, so after a success the
// callers may use held without another test. A reader run before Init therefore just fails.
HRESULT Child(IDxDiagContainer* parent, const wchar_t* path, Held& held) {
    if (!parent) return E_FAIL;
    HRESULT hr = parent->GetChildContainer(path, held.Put());
    if (SUCCEEDED(hr) && !held.Get()) hr = E_FAIL;
    return hr;
}

// Reads every child of container into a list; each new zero-filled record is appended
// before fill reads it.
template <typename Record, typename Fill>
HRESULT ReadChildren(IDxDiagContainer* container, std::vector<std::unique_ptr<Record>>& list, Fill fill) {
    DWORD count = 0;
    HRESULT hr = container->GetNumberOfChildContainers(&count);
    if (FAILED(hr)) return hr;
    for (DWORD i = 0; i < count; ++i) {
        wchar_t name[256];
        if (FAILED(hr = container->EnumChildContainerNames(i, name, 256))) return hr;
        Held child;
        if (FAILED(hr = Child(container, name, child))) return hr;
        Record* record = new (std::nothrow) Record();
        if (!record) return E_OUTOFMEMORY;
        // The list takes ownership before fill runs, so an early return neither leaks the record
        // nor loses the properties already read.
        list.emplace_back(record);
        // A failing child ends the whole list. With five children and a failure in the third, the
        // list gains three records, the last one partly filled.
        if (FAILED(hr = fill(child.Get(), record, name))) return hr;
    }
    return S_OK;
}

template <typename Record, typename Fill>
HRESULT ReadList(IDxDiagContainer* root, const wchar_t* path, std::vector<std::unique_ptr<Record>>& list, Fill fill) {
    Held container;
    HRESULT hr = Child(root, path, container);
    if (FAILED(hr)) return hr;
    return ReadChildren(container.Get(), list, fill);
}

HRESULT ReadDeviceDrivers(IDxDiagContainer* device, std::vector<std::unique_ptr<FileInfoRecord>>& drivers) {
    return ReadList(device, L"Drivers", drivers,
                    [](IDxDiagContainer* c, FileInfoRecord* r, const wchar_t*) { return ReadFileInfo(c, r, true); });
}

// Fills one node of a device tree and calls itself for the nodes below. The node's own properties
// come first, so a failure there leaves it without drivers or children.
HRESULT ReadRelatedDevice(IDxDiagContainer* c, RelatedDeviceRecord* r) {
    HRESULT hr = S_OK;
    DXDIAG_RELATED_DEVICE_PROPERTIES(VANTOR_DXDIAG_READ)
    DWORD count = 0;
    if (FAILED(hr = c->GetNumberOfChildContainers(&count))) return hr;
    for (DWORD i = 0; i < count; ++i) {
        wchar_t name[256];
        if (FAILED(hr = c->EnumChildContainerNames(i, name, 256))) return hr;
        // The Drivers child holds files rather than a device. ReadDeviceDrivers opens it by name
        // from c, which is why it is not opened here.
        if (std::wcscmp(name, L"Drivers") == 0) {
            if (FAILED(hr = ReadDeviceDrivers(c, r->drivers))) return hr;
            continue;
        }
        Held child;
        if (FAILED(hr = Child(c, name, child))) return hr;
        auto* related = new (std::nothrow) RelatedDeviceRecord();
        if (!related) return E_OUTOFMEMORY;
        r->children.emplace_back(related);
        // A failing related device ends only its own reading.
        ReadRelatedDevice(child.Get(), related);
    }
    return S_OK;
}

// Differs from ReadList in that the result of ReadRelatedDevice is dropped and the next sibling is
// still read. Only a failure to count, name, open or allocate a child ends the list.
HRESULT ReadRelatedList(IDxDiagContainer* root, const wchar_t* path,
                        std::vector<std::unique_ptr<RelatedDeviceRecord>>& list) {
    Held container;
    HRESULT hr = Child(root, path, container);
    if (FAILED(hr)) return hr;
    DWORD count = 0;
    if (FAILED(hr = container->GetNumberOfChildContainers(&count))) return hr;
    for (DWORD i = 0; i < count; ++i) {
        wchar_t name[256];
        if (FAILED(hr = container->EnumChildContainerNames(i, name, 256))) return hr;
        Held child;
        if (FAILED(hr = Child(container.Get(), name, child))) return hr;
        auto* related = new (std::nothrow) RelatedDeviceRecord();
        if (!related) return E_OUTOFMEMORY;
        list.emplace_back(related);
        ReadRelatedDevice(child.Get(), related);
    }
    return S_OK;
}

// Reads a single container's record into slot.
template <typename Record, typename Fill>
HRESULT ReadSingle(IDxDiagContainer* root, const wchar_t* path, std::unique_ptr<Record>& slot, Fill fill) {
    Held container;
    HRESULT hr = Child(root, path, container);
    if (FAILED(hr)) return hr;
    // Replaces the record of an earlier read. If the container cannot be opened this line is not
    // reached and slot keeps its former value, null on a first read.
    slot.reset(new (std::nothrow) Record());
    if (!slot) return E_OUTOFMEMORY;
    return fill(container.Get(), slot.get());
}

// On success the caller owns the contents of value and must call VariantClear; on failure nothing
// is left to clear. Types are compared, not converted, so a VT_I4 property asked for as VT_UI4
// gives E_INVALIDARG.
HRESULT GetVariant(IDxDiagContainer* container, const wchar_t* name, VARIANT& value, VARTYPE type) {
    if (!container || !name) return E_INVALIDARG;
    VariantInit(&value);
    HRESULT hr = container->GetProp(name, &value);
    if (FAILED(hr)) return hr;
    if (value.vt != type) {
        VariantClear(&value);
        return E_INVALIDARG;
    }
    return S_OK;
}

}  // namespace

HRESULT DxDiagGetString(IDxDiagContainer* container, const wchar_t* name, char* destination, std::size_t length) {
    VARIANT value;
    HRESULT hr = GetVariant(container, name, value, VT_BSTR);
    if (FAILED(hr)) return hr;
    // The provider's texts are Windows-1252 widened one to one; narrowed back the same way.
    std::size_t n = 0;
    if (length > 0) {
        // Stops one short of length to leave room for the terminator: with length 4, ABCDE becomes
        // ABC. A null BSTR gives an empty string.
        for (const wchar_t* p = value.bstrVal; p && *p && n + 1 < length; ++p) {
            destination[n++] = *p <= 0xFF ? static_cast<char>(*p) : '?';
        }
        destination[n] = 0;
    }
    VariantClear(&value);
    return S_OK;
}

HRESULT DxDiagGetDword(IDxDiagContainer* container, const wchar_t* name, uint32_t* destination) {
    VARIANT value;
    HRESULT hr = GetVariant(container, name, value, VT_UI4);
    if (FAILED(hr)) return hr;
    *destination = value.ulVal;
    VariantClear(&value);
    return S_OK;
}

HRESULT DxDiagGetInt(IDxDiagContainer* container, const wchar_t* name, int32_t* destination) {
    VARIANT value;
    HRESULT hr = GetVariant(container, name, value, VT_I4);
    if (FAILED(hr)) return hr;
    *destination = value.lVal;
    VariantClear(&value);
    return S_OK;
}

HRESULT DxDiagGetBool(IDxDiagContainer* container, const wchar_t* name, int32_t* destination) {
    VARIANT value;
    HRESULT hr = GetVariant(container, name, value, VT_BOOL);
    if (FAILED(hr)) return hr;
    *destination = value.boolVal ? 1 : 0;
    VariantClear(&value);
    return S_OK;
}

// The provider hands these numbers over as decimal text, so the value is fetched as a BSTR and
// parsed. A null BSTR gives 0.
HRESULT DxDiagGetInt64(IDxDiagContainer* container, const wchar_t* name, uint64_t* destination) {
    VARIANT value;
    HRESULT hr = GetVariant(container, name, value, VT_BSTR);
    if (FAILED(hr)) return hr;
    *destination = value.bstrVal ? static_cast<uint64_t>(std::wcstoll(value.bstrVal, nullptr, 10)) : 0;
    VariantClear(&value);
    return S_OK;
}

// Interfaces must be released before CoUninitialize. The members' own destructors run only after
// this body, which would be too late, hence the explicit resets.
SystemDiagnostics::~SystemDiagnostics() {
    root.Reset();
    provider.Reset();
    if (comInitialised) CoUninitialize();
}

HRESULT SystemDiagnostics::Init(bool allowWhqlChecks) {
    HRESULT hr = CoInitialize(nullptr);
    // S_FALSE, meaning COM was already initialised on this thread, counts as success and also
    // needs its CoUninitialize. A failed call must not be balanced, and Init then carries on with
    // the COM state the thread has.
    comInitialised = SUCCEEDED(hr);
    hr = CreateDxDiagProvider(CLSID_DxDiagProvider, IID_IDxDiagProvider, provider.PutVoid());
    if (FAILED(hr)) return hr;
    if (!provider) return E_POINTER;
    DXDIAG_INIT_PARAMS parameters{sizeof(DXDIAG_INIT_PARAMS), DXDIAG_DX9_SDK_VERSION, allowWhqlChecks ? TRUE : FALSE,
                                  nullptr};
    if (FAILED(hr = provider->Initialize(&parameters))) return hr;
    return provider->GetRootContainer(root.Put());
}

// Needs a provider from Init. The readers' results are dropped, so a missing section does not stop
// the later ones, and S_OK does not mean that every section was filled. The device lists are
// appended to without being cleared, so one object serves one query.
HRESULT SystemDiagnostics::QueryAll() {
    if (!provider) return E_INVALIDARG;
    ReadSystemInfo();
    ReadSystemDevices();
    ReadDirectXFiles();
    ReadDisplayDevices();
    ReadSoundDevices();
    ReadMusicInfo();
    ReadInputInfo();
    ReadNetworkInfo();
    ReadShowInfo();
    ReadLogicalDisks();
    return S_OK;
}

HRESULT SystemDiagnostics::ReadSystemInfo() {
    return ReadSingle(root.Get(), L"DxDiag_SystemInfo", systemInfo, [](IDxDiagContainer* c, SystemInfoRecord* r) {
        HRESULT hr = S_OK;
        DXDIAG_SYSTEM_INFO_PROPERTIES(VANTOR_DXDIAG_READ)
        static const wchar_t* const kSuffixes[4] = {L"0_31", L"32_63", L"64_95", L"96_127"};
        // Sixteen functions of four 32-bit words each. For i = 0 and k = 0 the name ends in
        // 0x80000009_bits0_31; for i = 15 and k = 3 it ends in 0x80000018_bits96_127, since 15 + 9
        // is 24, hex 18.
        for (int i = 0; i < 16; ++i) {
            for (int k = 0; k < 4; ++k) {
                wchar_t name[80];
                std::swprintf(name, 80, L"ExtendedCPUFunctionBitmasks_0x800000%02x_bits%ls", i + 9, kSuffixes[k]);
                if (FAILED(hr = DxDiagGetDword(c, name, &r->extendedCpuBits[i][k]))) return hr;
            }
        }
        return hr;
    });
}

HRESULT SystemDiagnostics::ReadSystemDevices() {
    return ReadList(root.Get(), L"DxDiag_SystemDevices", systemDevices,
                    [](IDxDiagContainer* c, SystemDeviceRecord* r, const wchar_t*) {
                        HRESULT hr = S_OK;
                        DXDIAG_SYSTEM_DEVICE_PROPERTIES(VANTOR_DXDIAG_READ)
                        return ReadDeviceDrivers(c, r->drivers);
                    });
}

// The files are direct children of the container that holds the record's own properties, so
// ReadChildren runs on c and no second path is opened.
HRESULT SystemDiagnostics::ReadDirectXFiles() {
    return ReadSingle(root.Get(), L"DxDiag_DirectXFiles", directXFiles, [](IDxDiagContainer* c, DirectXFilesRecord* r) {
        HRESULT hr = S_OK;
        DXDIAG_DIRECTX_FILES_PROPERTIES(VANTOR_DXDIAG_READ)
        return ReadChildren(c, r->files, [](IDxDiagContainer* f, FileInfoRecord* file, const wchar_t*) {
            return ReadFileInfo(f, file, false);
        });
    });
}

// The deinterlace entries are the last step of each adapter. If their container cannot be read,
// the adapter's own properties are kept but the adapters after it are not read.
HRESULT SystemDiagnostics::ReadDisplayDevices() {
    return ReadList(root.Get(), L"DxDiag_DisplayDevices", displayDevices,
                    [](IDxDiagContainer* c, DisplayInfoRecord* r, const wchar_t*) {
                        HRESULT hr = S_OK;
                        DXDIAG_DISPLAY_INFO_PROPERTIES(VANTOR_DXDIAG_READ)
                        return ReadList(c, L"DXVADeinterlaceCaps", r->deinterlaceCaps,
                                        [](IDxDiagContainer* c, DxvaCapsRecord* r, const wchar_t*) {
                                            // The inner lambda needs its own c, r and hr: the read
                                            // macro uses those names and returns from the
                                            // innermost function around it.
                                            HRESULT hr = S_OK;
                                            DXDIAG_DXVA_CAPS_PROPERTIES(VANTOR_DXDIAG_READ)
                                            return hr;
                                        });
                    });
}

HRESULT SystemDiagnostics::ReadSoundDevices() {
    HRESULT hr = ReadList(root.Get(), L"DxDiag_DirectSound.DxDiag_SoundDevices", soundDevices,
                          [](IDxDiagContainer* c, SoundDeviceRecord* r, const wchar_t*) {
                              HRESULT hr = S_OK;
                              DXDIAG_SOUND_DEVICE_PROPERTIES(VANTOR_DXDIAG_READ)
                              return hr;
                          });
    if (FAILED(hr)) return hr;
    return ReadList(root.Get(), L"DxDiag_DirectSound.DxDiag_SoundCaptureDevices", soundCaptureDevices,
                    [](IDxDiagContainer* c, SoundCaptureRecord* r, const wchar_t*) {
                        HRESULT hr = S_OK;
                        DXDIAG_SOUND_CAPTURE_PROPERTIES(VANTOR_DXDIAG_READ)
                        return hr;
                    });
}

HRESULT SystemDiagnostics::ReadMusicInfo() {
    HRESULT hr = ReadSingle(root.Get(), L"DxDiag_DirectMusic", musicInfo, [](IDxDiagContainer* c, MusicInfoRecord* r) {
        HRESULT hr = S_OK;
        DXDIAG_MUSIC_INFO_PROPERTIES(VANTOR_DXDIAG_READ)
        return hr;
    });
    // musicInfo may be null when its container could not be opened, so the ports are read only
    // after success.
    if (FAILED(hr)) return hr;
    return ReadList(root.Get(), L"DxDiag_DirectMusic.DxDiag_DirectMusicPorts", musicInfo->ports,
                    [](IDxDiagContainer* c, MusicPortRecord* r, const wchar_t*) {
                        HRESULT hr = S_OK;
                        DXDIAG_MUSIC_PORT_PROPERTIES(VANTOR_DXDIAG_READ)
                        return hr;
                    });
}

HRESULT SystemDiagnostics::ReadInputInfo() {
    HRESULT hr = ReadSingle(root.Get(), L"DxDiag_DirectInput", inputInfo, [](IDxDiagContainer* c, InputInfoRecord* r) {
        HRESULT hr = S_OK;
        DXDIAG_INPUT_INFO_PROPERTIES(VANTOR_DXDIAG_READ)
        return hr;
    });
    if (FAILED(hr)) return hr;
    hr = ReadList(root.Get(), L"DxDiag_DirectInput.DxDiag_DirectInputDevices", inputInfo->devices,
                  [](IDxDiagContainer* c, InputDeviceRecord* r, const wchar_t*) {
                      HRESULT hr = S_OK;
                      DXDIAG_INPUT_DEVICE_PROPERTIES(VANTOR_DXDIAG_READ)
                      return hr;
                  });
    if (FAILED(hr)) return hr;
    if (FAILED(
            hr = ReadRelatedList(root.Get(), L"DxDiag_DirectInput.DxDiag_DirectInputGameports", inputInfo->gameports)))
        return hr;
    if (FAILED(hr = ReadRelatedList(root.Get(), L"DxDiag_DirectInput.DxDiag_DirectInputUSBRoot", inputInfo->usbRoot)))
        return hr;
    return ReadRelatedList(root.Get(), L"DxDiag_DirectInput.DxDiag_DirectInputPS2Devices", inputInfo->ps2Devices);
}

HRESULT SystemDiagnostics::ReadNetworkInfo() {
    HRESULT hr = ReadSingle(root.Get(), L"DxDiag_DirectPlay", networkInfo,
                            [](IDxDiagContainer* c, NetworkInfoRecord* r) {
                                HRESULT hr = S_OK;
                                DXDIAG_NETWORK_INFO_PROPERTIES(VANTOR_DXDIAG_READ)
                                return hr;
                            });
    // networkInfo is certain to exist past this point. The four lists below are read in turn, and
    // the first failure leaves the rest unread.
    if (FAILED(hr)) return hr;
    hr = ReadList(root.Get(), L"DxDiag_DirectPlay.DxDiag_DirectPlayApps", networkInfo->applications,
                  [](IDxDiagContainer* c, NetworkAppRecord* r, const wchar_t*) {
                      HRESULT hr = S_OK;
                      DXDIAG_NETWORK_APP_PROPERTIES(VANTOR_DXDIAG_READ)
                      return hr;
                  });
    if (FAILED(hr)) return hr;
    hr = ReadList(root.Get(), L"DxDiag_DirectPlay.DxDiag_DirectPlaySPs", networkInfo->serviceProviders,
                  [](IDxDiagContainer* c, NetworkSpRecord* r, const wchar_t*) {
                      HRESULT hr = S_OK;
                      DXDIAG_NETWORK_SP_PROPERTIES(VANTOR_DXDIAG_READ)
                      return hr;
                  });
    if (FAILED(hr)) return hr;
    hr = ReadList(root.Get(), L"DxDiag_DirectPlay.DxDiag_DirectPlayAdapters", networkInfo->adapters,
                  [](IDxDiagContainer* c, NetworkAdapterRecord* r, const wchar_t*) {
                      HRESULT hr = S_OK;
                      DXDIAG_NETWORK_ADAPTER_PROPERTIES(VANTOR_DXDIAG_READ)
                      return hr;
                  });
    if (FAILED(hr)) return hr;
    return ReadList(root.Get(), L"DxDiag_DirectPlay.DxDiag_DirectPlayVoiceCodecs", networkInfo->voiceCodecs,
                    [](IDxDiagContainer* c, VoiceCodecRecord* r, const wchar_t*) {
                        HRESULT hr = S_OK;
                        DXDIAG_VOICE_CODEC_PROPERTIES(VANTOR_DXDIAG_READ)
                        return hr;
                    });
}

HRESULT SystemDiagnostics::ReadShowInfo() {
    return ReadSingle(root.Get(), L"DxDiag_DirectShowFilters", showInfo, [](IDxDiagContainer* c, ShowInfoRecord* info) {
        return ReadChildren(c, info->filters, [](IDxDiagContainer* c, ShowFilterRecord* r, const wchar_t*) {
            HRESULT hr = S_OK;
            DXDIAG_SHOW_FILTER_PROPERTIES(VANTOR_DXDIAG_READ)
            return hr;
        });
    });
}

// Each disk needs a readable Drivers child: without one the disk's record is kept, but the list
// ends there.
HRESULT SystemDiagnostics::ReadLogicalDisks() {
    return ReadList(root.Get(), L"DxDiag_LogicalDisks", logicalDisks,
                    [](IDxDiagContainer* c, LogicalDiskRecord* r, const wchar_t*) {
                        HRESULT hr = S_OK;
                        DXDIAG_LOGICAL_DISK_PROPERTIES(VANTOR_DXDIAG_READ)
                        return ReadDeviceDrivers(c, r->drivers);
                    });
}

}  // namespace vantor::system
