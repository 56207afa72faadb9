// The diagnostics provider: a container tree built once per provider from what Linux can
// tell, with every property of the property set present (empty where there is no source).
#include "platform/dxdiag/dxdiag.h"

#include <SDL.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/dxdiag/dxdiag_hooks.h"
#include "platform/dxdiag/dxdiag_properties.h"
#include "platform/win32/files.h"

namespace {

// One named value. The type decides which member counts: text for VT_BSTR, number for the integer
// and boolean types. A signed value is kept as its bits in number and cast back when it is read.
struct Property {
    std::wstring name;
    VARTYPE type = VT_EMPTY;
    std::wstring text;
    uint32_t number = 0;
};

// A container of the tree. Children are held by pointer, so a Node keeps its address while
// siblings are added; the Fill functions and Container rely on this when they keep a plain Node*.
struct Node {
    std::wstring name;
    std::vector<Property> properties;
    std::vector<std::unique_ptr<Node>> children;

    Node* Child(const std::wstring& childName) {
        for (auto& c : children) {
            if (c->name == childName) return c.get();
        }
        return nullptr;
    }
    // Does not look for an existing child of that name. A second one would show up in the
    // enumeration, but Child would keep finding the first. The returned pointer stays owned by
    // this node.
    Node* Add(const std::wstring& childName) {
        children.push_back(std::make_unique<Node>());
        children.back()->name = childName;
        return children.back().get();
    }
    // The result points into the vector and is good only until another property is added.
    Property* Find(const std::wstring& propertyName) {
        for (auto& p : properties) {
            if (p.name == propertyName) return &p;
        }
        return nullptr;
    }
    // Finds the property or appends an empty one, so writing a value twice changes it in place and
    // keeps its position in the enumeration. The reference does not survive the next append.
    Property& Slot(const std::wstring& propertyName) {
        if (Property* p = Find(propertyName)) return *p;
        properties.emplace_back();
        properties.back().name = propertyName;
        return properties.back();
    }
    void Text(const wchar_t* n, const std::string& value) {
        Property& p = Slot(n);
        p.type = VT_BSTR;
        p.text.assign(value.begin(), value.end());  // the Windows-1252 bytes widened one to one
    }
    // Keeps a declared VT_I4 or VT_BOOL and turns any other type into VT_UI4. The table therefore
    // has to be declared before values are set: a boolean written first would be stored as VT_UI4
    // until Declare corrected it.
    void Number(const wchar_t* n, uint32_t value) {
        Property& p = Slot(n);
        if (p.type != VT_I4 && p.type != VT_BOOL) p.type = VT_UI4;
        p.number = value;
    }
};

std::atomic<bool> failCreation{false};
// Unlike the flag above this is not atomic, so it has to be set while no provider is being
// initialized.
std::function<void(const vantor::testing::DxDiagTreeEditor&)> treeEdit;

// The cast to unsigned char keeps bytes from 0x80 up positive. Where char is signed, 0xE9 would
// otherwise widen to a huge value instead of 0xE9.
std::wstring Wide(const char* text) {
    std::wstring w;
    for (const char* p = text; *p; ++p) w.push_back(static_cast<unsigned char>(*p));
    return w;
}

// Every property of a table with its empty value.
#define DXDIAG_DECLARE(kind, length, name) Declare(node, DXDIAG_WIDE(#name), kind##_TYPE);
// DXDIAG_DECLARE pastes _TYPE onto the kind given in a property table, so each kind used there
// needs a constant here. 64-bit values have the string type and travel as decimal text.
constexpr VARTYPE U32_TYPE = VT_UI4, I32_TYPE = VT_I4, BOOL_TYPE = VT_BOOL, U64_TYPE = VT_BSTR, TEXT_TYPE = VT_BSTR;
// Sets the type but leaves an existing number alone, so it belongs before the real values are
// filled in.
void Declare(Node* node, const wchar_t* name, VARTYPE type) {
    Property& p = node->Slot(name);
    p.type = type;
    // Names starting with ull hold decimal text, so their empty value is "0", which still parses
    // as a number.
    if (type == VT_BSTR && std::wcsncmp(name, L"ull", 3) == 0) p.text = L"0";
}

// A file that is missing or cannot be read gives an empty string; callers store that as an empty
// property or take it as a sign to look elsewhere.
std::string ReadLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string CpuName() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            std::size_t colon = line.find(':');
            // Skips the colon and the blank after it: "model name : Foo" yields "Foo". Only the
            // first processor listed is used.
            if (colon != std::string::npos) return line.substr(colon + 2);
        }
    }
    return {};
}

// Reads just the first key and number of the file and checks that the key is the expected one. The
// file counts in units of 1024 bytes, so 16384000 becomes 16777216000. Anything unexpected gives
// 0.
uint64_t MemTotal() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t kb = 0;
    in >> key >> kb;
    return key == "MemTotal:" ? kb * 1024 : 0;
}

std::string OsPrettyName() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            // 12 is the length of PRETTY_NAME= with its equals sign. The value may be quoted, and
            // the size check below keeps a lone quote from being cut as if it were a pair.
            std::string v = line.substr(12);
            if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
            return v;
        }
    }
    return "Linux";
}

void FillSystem(Node* node) {
    DXDIAG_SYSTEM_INFO_PROPERTIES(DXDIAG_DECLARE)
    for (int i = 0; i < 16; ++i) {
        // Sixteen functions with four bit ranges each make 64 properties. Their names are
        // generated, with i + 9 printed in hex, so they run from 0x80000009 to 0x80000018. The
        // values stay 0.
        for (const char* suffix : {"0_31", "32_63", "64_95", "96_127"}) {
            char name[80];
            std::snprintf(name, sizeof name, "ExtendedCPUFunctionBitmasks_0x800000%02x_bits%s", i + 9, suffix);
            Declare(node, Wide(name).c_str(), VT_UI4);
        }
    }
    utsname u{};
    if (uname(&u) == 0) {
        unsigned major = 0, minor = 0, build = 0;
        // Scanning stops at the first part that does not match, and the zeros set above remain for
        // the rest. "6.5.0-14-generic" gives 6, 5 and 0.
        std::sscanf(u.release, "%u.%u.%u", &major, &minor, &build);
        node->Number(L"dwOSMajorVersion", major);
        node->Number(L"dwOSMinorVersion", minor);
        node->Number(L"dwOSBuildNumber", build);
        node->Text(L"szOSEnglish", u.sysname);
        node->Text(L"szOSLocalized", u.sysname);
        node->Text(L"szOSExEnglish", std::string(u.sysname) + " " + u.release);
        node->Text(L"szOSExLocalized", std::string(u.sysname) + " " + u.release);
        node->Text(L"szBuildLab", u.version);
    }
    node->Number(L"dwOSPlatformID", 2);
    // The DirectX version is a fixed answer, not something measured. The two numbers, the letter
    // and the texts all spell 9.0c and have to be changed together.
    node->Number(L"dwDirectXVersionMajor", 9);
    node->Number(L"dwDirectXVersionMinor", 0);
    node->Text(L"szDirectXVersionLetter", "c");
    node->Text(L"szDirectXVersionEnglish", "DirectX 9.0c");
    node->Text(L"szDirectXVersionLongEnglish", "DirectX 9.0c");
    const uint64_t memory = MemTotal();
    node->Text(L"ullPhysicalMemory", std::to_string(memory));
    // Shifting by 20 divides by 1048576 and drops the remainder: 16777216000 bytes read as
    // "16000MB RAM".
    node->Text(L"szPhysicalMemoryEnglish", std::to_string(memory >> 20) + "MB RAM");
    node->Text(L"szProcessorEnglish", CpuName());
    node->Text(L"szSystemManufacturerEnglish", ReadLine("/sys/class/dmi/id/sys_vendor"));
    node->Text(L"szSystemModelEnglish", ReadLine("/sys/class/dmi/id/product_name"));
    node->Text(L"szBIOSEnglish", ReadLine("/sys/class/dmi/id/bios_version"));
    const std::string os = OsPrettyName();
    node->Text(L"szOSExLongEnglish", os);
    node->Text(L"szOSExLongLocalized", os);
    // gethostname may cut a long name without ending it. The zeroed array and the size of one less
    // guarantee a terminator.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        node->Text(L"szMachineNameEnglish", host);
        node->Text(L"szMachineNameLocalized", host);
    }
    char windows[MAX_PATH];
    if (GetWindowsDirectoryA(windows, sizeof windows) < sizeof windows) node->Text(L"szWindowsDir", windows);
    const char* lang = std::getenv("LANG");
    node->Text(L"szLanguagesEnglish", lang ? lang : "C");
    node->Text(L"szLanguagesLocalized", lang ? lang : "C");
    // The moment the tree is built. It does not advance afterwards, so every container of one
    // provider reports the same time.
    const time_t now = std::time(nullptr);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%A, %d %B %Y, %H:%M:%S", std::localtime(&now));
    node->Text(L"szTimeEnglish", stamp);
    node->Text(L"szTimeLocalized", stamp);
    node->Text(L"szDxDiagVersion", "9.0");
}

// Video memory: the card's own where the driver tells it, else (for a renderer running on
// the processor) the system memory it draws into.
std::string DisplayMemory(const std::string& renderer) {
    // Tries the first eight cards and takes the first that reports a size. 8589934592 bytes become
    // "8192.0 MB"; the ".0" is fixed text, as the shift has already dropped any fraction.
    for (int card = 0; card < 8; ++card) {
        char path[96];
        std::snprintf(path, sizeof path, "/sys/class/drm/card%d/device/mem_info_vram_total", card);
        const std::string bytes = ReadLine(path);
        if (!bytes.empty()) return std::to_string(std::strtoull(bytes.c_str(), nullptr, 10) >> 20) + ".0 MB";
    }
    if (renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos) {
        return std::to_string(MemTotal() >> 20) + ".0 MB";
    }
    return {};
}

// Device 0 and its declared properties are added before Direct3D is checked. Without Direct3D the
// caller still finds one display, with empty values and no child container.
void FillDisplays(Node* list) {
    const auto d3d = ComRef<IDirect3D9>::Adopt(Direct3DCreate9(D3D_SDK_VERSION));
    Node* node = list->Add(L"0");
    DXDIAG_DISPLAY_INFO_PROPERTIES(DXDIAG_DECLARE)
    if (!d3d) return;
    D3DADAPTER_IDENTIFIER9 id{};
    if (SUCCEEDED(d3d->GetAdapterIdentifier(0, 0, &id))) {
        node->Text(L"szDescription", id.Description);
        node->Text(L"szDeviceName", id.DeviceName);
        node->Text(L"szDriverName", id.Driver);
        node->Text(L"szChipType", id.Description);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(id.VendorId));
        node->Text(L"szVendorId", hex);
        std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(id.DeviceId));
        node->Text(L"szDeviceId", hex);
        // The adapter description doubles as the renderer name in which DisplayMemory looks for a
        // software renderer.
        const std::string memory = DisplayMemory(id.Description);
        node->Text(L"szDisplayMemoryEnglish", memory);
        node->Text(L"szDisplayMemoryLocalized", memory);
    }
    D3DDISPLAYMODE mode{};
    if (SUCCEEDED(d3d->GetAdapterDisplayMode(0, &mode))) {
        node->Number(L"dwWidth", mode.Width);
        node->Number(L"dwHeight", mode.Height);
        // Always 32, whatever format the mode reports; the mode text below repeats the same
        // figure.
        node->Number(L"dwBpp", 32);
        node->Number(L"dwRefreshRate", mode.RefreshRate);
        char text[64];
        std::snprintf(text, sizeof text, "%u x %u (32 bit) (%uHz)", mode.Width, mode.Height, mode.RefreshRate);
        node->Text(L"szDisplayModeEnglish", text);
        node->Text(L"szDisplayModeLocalized", text);
    }
    node->Number(L"bCanRenderWindow", 1);
    node->Number(L"b3DAccelerationExists", 1);
    node->Number(L"b3DAccelerationEnabled", 1);
    node->Number(L"bDDAccelerationEnabled", 1);
    node->Text(L"szD3DStatusEnglish", "Enabled");
    node->Text(L"szD3DStatusLocalized", "Enabled");
    node->Add(L"DXVADeinterlaceCaps");
}

// Listing devices needs SDL's audio subsystem. It is started only if it was not running and
// stopped again only in that case, so audio already in use by the program is left alone.
void FillSound(Node* sound) {
    const bool started = SDL_WasInit(SDL_INIT_AUDIO) != 0;
    if (!started) SDL_InitSubSystem(SDL_INIT_AUDIO);
    Node* playback = sound->Add(L"DxDiag_SoundDevices");
    Node* capture = sound->Add(L"DxDiag_SoundCaptureDevices");
    for (int recording = 0; recording <= 1; ++recording) {
        // SDL answers -1 when it cannot list the devices. The loop then does not run, and the
        // container is present but empty.
        const int count = SDL_GetNumAudioDevices(recording);
        for (int i = 0; i < count; ++i) {
            Node* node = (recording ? capture : playback)->Add(std::to_wstring(i));
            if (recording) {
                DXDIAG_SOUND_CAPTURE_PROPERTIES(DXDIAG_DECLARE)
            } else {
                DXDIAG_SOUND_DEVICE_PROPERTIES(DXDIAG_DECLARE)
            }
            const char* name = SDL_GetAudioDeviceName(i, recording);
            // SDL may return null for a name, and a std::string must not be built from null.
            node->Text(L"szDescription", name ? name : "");
            node->Text(L"szDriverName", SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "");
            // The first playback device is taken as the default one; SDL is not asked which one
            // really is.
            if (!recording) node->Number(L"bDefaultSoundPlayback", i == 0 ? 1 : 0);
        }
    }
    if (!started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void FillInput(Node* node) {
    DXDIAG_INPUT_INFO_PROPERTIES(DXDIAG_DECLARE)
    Node* devices = node->Add(L"DxDiag_DirectInputDevices");
    auto add = [&](const std::string& name, uint32_t type, uint32_t vendor, uint32_t product) {
        // The name is the number of devices already there, so the keyboard becomes "0", the mouse
        // "1" and the first joystick "2".
        Node* d = devices->Add(std::to_wstring(devices->children.size()));
        {
            // The declaring macro writes to a variable called node, so the new device takes that
            // name here and hides the outer one until the block ends.
            Node* node = d;
            DXDIAG_INPUT_DEVICE_PROPERTIES(DXDIAG_DECLARE)
            node->Text(L"szInstanceName", name);
            node->Number(L"bAttached", 1);
            node->Number(L"dwDevType", type);
            node->Number(L"dwVendorID", vendor);
            node->Number(L"dwProductID", product);
        }
    };
    add("Keyboard", 0x13, 0, 0);
    add("Mouse", 0x12, 0, 0);
    // Unlike audio, the joystick subsystem is not started for this. If the program has not done
    // so, only the keyboard and mouse are listed.
    if (SDL_WasInit(SDL_INIT_JOYSTICK)) {
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            const char* name = SDL_JoystickNameForIndex(i);
            add(name ? name : "Joystick", 0x14, SDL_JoystickGetDeviceVendor(i), SDL_JoystickGetDeviceProduct(i));
        }
    }
    node->Add(L"DxDiag_DirectInputGameports");
    node->Add(L"DxDiag_DirectInputUSBRoot");
    node->Add(L"DxDiag_DirectInputPS2Devices");
}

void FillNetwork(Node* node) {
    DXDIAG_NETWORK_INFO_PROPERTIES(DXDIAG_DECLARE)
    node->Add(L"DxDiag_DirectPlayApps");
    Node* providers = node->Add(L"DxDiag_DirectPlaySPs");
    {
        Node* sp = providers->Add(L"0");
        // Hides the outer node for the macro. After the block the name means the DirectPlay
        // container again, which the adapter list below depends on.
        Node* node = sp;
        DXDIAG_NETWORK_SP_PROPERTIES(DXDIAG_DECLARE)
        node->Text(L"szNameEnglish", "Internet TCP/IP Connection For DirectPlay");
        node->Text(L"szNameLocalized", "Internet TCP/IP Connection For DirectPlay");
        node->Number(L"bRegistryOK", 1);
        node->Number(L"bInstalled", 1);
        node->Number(L"dwDXVer", 9);
    }
    Node* adapters = node->Add(L"DxDiag_DirectPlayAdapters");
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) == 0) {
        std::set<std::string> seen;
        for (ifaddrs* a = all; a; a = a->ifa_next) {
            // getifaddrs gives one entry per address, so an interface with an IPv4 and an IPv6
            // address comes up more than once. Inserting the name into the set fails on the
            // repeats, and each interface is listed once.
            if (!a->ifa_name || !seen.insert(a->ifa_name).second) continue;
            Node* node = adapters->Add(std::to_wstring(adapters->children.size()));
            DXDIAG_NETWORK_ADAPTER_PROPERTIES(DXDIAG_DECLARE)
            node->Text(L"szAdapterName", a->ifa_name);
            node->Text(L"szSPNameEnglish", "TCP/IP");
            node->Text(L"szSPNameLocalized", "TCP/IP");
            node->Number(L"dwFlags", a->ifa_flags & IFF_UP ? 1 : 0);
        }
        // The names have been copied into the tree by now, so the list can go.
        freeifaddrs(all);
    }
    node->Add(L"DxDiag_DirectPlayVoiceCodecs");
}

void FillDisks(Node* list) {
    struct statvfs fs {};
    Node* node = list->Add(L"0");
    DXDIAG_LOGICAL_DISK_PROPERTIES(DXDIAG_DECLARE)
    node->Text(L"szDriveLetter", "C:");
    if (statvfs("/", &fs) == 0) {
        // Block counts are in units of f_frsize, with f_bsize as the fallback when that is 0.
        // Multiplying in 64 bits matters: 2000000 blocks of 4096 bytes are 8192000000, too much
        // for 32 bits.
        const unsigned long long block = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
        node->Text(L"szFreeSpace", std::to_string(static_cast<unsigned long long>(fs.f_bavail) * block));
        node->Text(L"szMaxSpace", std::to_string(static_cast<unsigned long long>(fs.f_blocks) * block));
    }
    std::ifstream mounts("/proc/mounts");
    std::string device, point, type;
    while (mounts >> device >> point >> type) {
        std::string rest;
        // Consumes the remaining fields, so the next round starts at the beginning of a line.
        std::getline(mounts, rest);
        // There is no break on purpose of the lookup: if several mounts share "/", the last one
        // listed overwrites the earlier ones.
        if (point == "/") node->Text(L"szFileSystem", type);
    }
    node->Add(L"Drivers");
}

// The order of the Add calls is the order in which callers enumerate the containers. Sections
// without any data are added too, so that looking them up by name succeeds.
std::unique_ptr<Node> BuildTree() {
    auto root = std::make_unique<Node>();
    FillSystem(root->Add(L"DxDiag_SystemInfo"));
    root->Add(L"DxDiag_SystemDevices");
    {
        Node* node = root->Add(L"DxDiag_DirectXFiles");
        DXDIAG_DIRECTX_FILES_PROPERTIES(DXDIAG_DECLARE)
    }
    FillDisplays(root->Add(L"DxDiag_DisplayDevices"));
    FillSound(root->Add(L"DxDiag_DirectSound"));
    {
        Node* node = root->Add(L"DxDiag_DirectMusic");
        DXDIAG_MUSIC_INFO_PROPERTIES(DXDIAG_DECLARE)
        node->Add(L"DxDiag_DirectMusicPorts");
    }
    FillInput(root->Add(L"DxDiag_DirectInput"));
    FillNetwork(root->Add(L"DxDiag_DirectPlay"));
    root->Add(L"DxDiag_DirectShowFilters");
    FillDisks(root->Add(L"DxDiag_LogicalDisks"));
    return root;
}

// Follows a dotted path from the given node, such as "DxDiag_DisplayDevices.0", one child per
// part. An empty path gives the starting node itself, and a part that is not found ends the walk
// with null.
Node* NodeAt(Node* root, const std::wstring& path) {
    Node* node = root;
    std::size_t start = 0;
    while (node && start < path.size()) {
        std::size_t dot = path.find(L'.', start);
        if (dot == std::wstring::npos) dot = path.size();
        node = node->Child(path.substr(start, dot - start));
        start = dot + 1;
    }
    return node;
}

// The capacity counts characters including the terminator, so a name of 4 needs 5. A buffer that
// is too small is refused and left untouched; names are never cut short.
HRESULT CopyName(const std::wstring& name, wchar_t* out, DWORD capacity) {
    if (!out || capacity == 0) return E_INVALIDARG;
    if (name.size() + 1 > capacity) return E_INVALIDARG;
    std::wmemcpy(out, name.c_str(), name.size() + 1);
    return S_OK;
}

// A read-only view of one node. It shares ownership of the whole tree, so the plain node pointer
// stays valid even after the provider and the parent containers have been released.
class Container final : public vantor::platform::ComObject<IDxDiagContainer> {
public:
    Container(std::shared_ptr<Node> tree, Node* node) : tree_(std::move(tree)), node_(node) {}
    HRESULT GetNumberOfChildContainers(DWORD* count) override {
        if (!count) return E_INVALIDARG;
        *count = static_cast<DWORD>(node_->children.size());
        return S_OK;
    }
    HRESULT EnumChildContainerNames(DWORD index, wchar_t* name, DWORD capacity) override {
        if (index >= node_->children.size()) return E_INVALIDARG;
        return CopyName(node_->children[index]->name, name, capacity);
    }
    HRESULT GetChildContainer(const wchar_t* name, IDxDiagContainer** child) override {
        if (!name || !child) return E_INVALIDARG;
        *child = nullptr;
        // The name may be a dotted path relative to this container, so a caller can go down
        // several levels in one call.
        Node* found = NodeAt(node_, name);
        if (!found) return E_INVALIDARG;
        *child = new Container(tree_, found);
        return S_OK;
    }
    HRESULT GetNumberOfProps(DWORD* count) override {
        if (!count) return E_INVALIDARG;
        *count = static_cast<DWORD>(node_->properties.size());
        return S_OK;
    }
    HRESULT EnumPropNames(DWORD index, wchar_t* name, DWORD capacity) override {
        if (index >= node_->properties.size()) return E_INVALIDARG;
        return CopyName(node_->properties[index].name, name, capacity);
    }
    HRESULT GetProp(const wchar_t* name, VARIANT* value) override {
        if (!name || !value) return E_INVALIDARG;
        Property* p = node_->Find(name);
        if (!p) return E_INVALIDARG;
        // VariantInit does not free what the VARIANT held before, so a caller reusing one has to
        // clear it first. If the name is unknown, the function has already returned and the
        // VARIANT is unchanged.
        VariantInit(value);
        value->vt = p->type;
        switch (p->type) {
            // Allocates a new string for each call. It belongs to the caller, who frees it with
            // VariantClear or SysFreeString.
            case VT_BSTR: value->bstrVal = SysAllocString(p->text.c_str()); break;
            // VARIANT_TRUE is -1, not 1, so the stored number cannot be passed on directly.
            case VT_BOOL: value->boolVal = p->number ? VARIANT_TRUE : VARIANT_FALSE; break;
            case VT_I4: value->lVal = static_cast<LONG>(p->number); break;
            default: value->ulVal = p->number; break;
        }
        return S_OK;
    }

private:
    void* FindInterface(REFIID iid) override {
        // The cast to the interface comes before the conversion to void*, because the caller will
        // use the pointer as exactly that interface.
        return IsEqualGUID(iid, IID_IDxDiagContainer) ? static_cast<IDxDiagContainer*>(this) : nullptr;
    }

    std::shared_ptr<Node> tree_;
    Node* node_;
};

// Has to be initialized once before use: GetRootContainer fails until Initialize has built the
// tree, and a second Initialize fails rather than replace a tree that containers may still be
// using.
class Provider final : public vantor::platform::ComObject<IDxDiagProvider> {
public:
    HRESULT Initialize(DXDIAG_INIT_PARAMS* parameters) override {
        if (!parameters || parameters->dwSize != sizeof(DXDIAG_INIT_PARAMS)) return E_INVALIDARG;
        if (tree_) return E_FAIL;
        tree_ = BuildTree();
        // The edit runs before any container can exist, so dropping a node cannot leave a
        // Container pointing at freed memory. The editor's functions capture this provider and are
        // meant for use during the call only.
        if (treeEdit) {
            vantor::testing::DxDiagTreeEditor editor;
            editor.set = [this](const std::string& path, const std::string& property, const VARIANT& value) {
                Node* node = NodeAt(tree_.get(), Wide(path.c_str()));
                if (!node) return;
                Property& p = node->Slot(Wide(property.c_str()));
                p.type = value.vt;
                p.text = value.vt == VT_BSTR && value.bstrVal ? value.bstrVal : L"";
                // A boolean fills only 16 bits of the VARIANT, so it is read through boolVal and
                // reduced to 1 or 0. For a string this number is meaningless, and GetProp does not
                // look at it.
                p.number = value.vt == VT_BOOL ? (value.boolVal ? 1u : 0u) : value.ulVal;
            };
            editor.drop = [this](const std::string& path) {
                const std::wstring w = Wide(path.c_str());
                const std::size_t dot = w.rfind(L'.');
                // Splits at the last dot: "A.B.0" removes child "0" of "A.B", while a path without
                // a dot removes a child of the root.
                Node* parent = dot == std::wstring::npos ? tree_.get() : NodeAt(tree_.get(), w.substr(0, dot));
                const std::wstring leaf = dot == std::wstring::npos ? w : w.substr(dot + 1);
                if (!parent) return;
                auto& c = parent->children;
                for (auto it = c.begin(); it != c.end(); ++it) {
                    if ((*it)->name == leaf) {
                        c.erase(it);
                        // Erasing invalidates the iterator, so the loop must end here. Only the
                        // first child of that name goes, together with everything below it.
                        break;
                    }
                }
            };
            treeEdit(editor);
        }
        return S_OK;
    }
    HRESULT GetRootContainer(IDxDiagContainer** root) override {
        if (!root) return E_INVALIDARG;
        *root = nullptr;
        if (!tree_) return E_FAIL;
        *root = new Container(tree_, tree_.get());
        return S_OK;
    }

private:
    void* FindInterface(REFIID iid) override {
        return IsEqualGUID(iid, IID_IDxDiagProvider) ? static_cast<IDxDiagProvider*>(this) : nullptr;
    }

    std::shared_ptr<Node> tree_;
};

}  // namespace

namespace vantor::testing {
void FailDxDiagProvider(bool fail) { failCreation = fail; }
// An empty function switches the edit off again. Trees that are already built do not change.
void SetDxDiagTreeEdit(std::function<void(const DxDiagTreeEditor&)> edit) { treeEdit = std::move(edit); }
}  // namespace vantor::testing

HRESULT CreateDxDiagProvider(REFGUID classId, REFIID interfaceId, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(classId, CLSID_DxDiagProvider)) return static_cast<HRESULT>(0x80040154);  // class not registered
    if (!IsEqualGUID(interfaceId, IID_IDxDiagProvider)) return E_NOINTERFACE;
    // Checked after the identifiers, so a wrong class or interface still gets its own error while
    // failure is being forced.
    if (failCreation) return E_FAIL;
    *object = static_cast<IDxDiagProvider*>(new Provider);
    return S_OK;
}
