// COM for the platform layer: the IUnknown every interface derives from, the one GUID
// comparison, the one reference-counting base of every object that hands out interfaces,
// and COM start-up. Our interfaces need no apartment; start-up only keeps the count Windows
// keeps.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "platform/win32/types.h"

#ifndef VANTOR_IUNKNOWN_DEFINED
#define VANTOR_IUNKNOWN_DEFINED
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
#endif

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

// The id every object answers, whatever else it implements.
inline constexpr GUID IID_IUnknown = {0x7A4E0001, 0x5D1B, 0x4C1E, {0x9B, 0x10, 0x56, 0x41, 0x4E, 0x54, 0x4F, 0x52}};

namespace vantor::platform {

// Implements IUnknown once for an object of one or more interfaces: one count for the whole
// object (atomic, since the audio and decoder threads hold references too), IID_IUnknown
// answered here and every other id by FindInterface. The last Release calls FinalRelease,
// which deletes; an object that must first leave a list overrides it (or its destructor).
template <typename... Interfaces>
class ComObject : public Interfaces... {
    static_assert(sizeof...(Interfaces) > 0, "a COM object implements at least one interface");

public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        void* found = IsEqualGUID(iid, IID_IUnknown) ? ComIdentity() : FindInterface(iid);
        if (!found) return E_NOINTERFACE;
        AddRef();
        *object = found;
        return S_OK;
    }
    ULONG AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        ULONG left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) FinalRelease();
        return left;
    }

protected:
    virtual ~ComObject() = default;

    // The interface pointer for an id other than IID_IUnknown, or null. Answers nothing by
    // default.
    virtual void* FindInterface(REFIID) { return nullptr; }
    // Called once the count reaches zero.
    virtual void FinalRelease() { delete this; }

    ULONG ReferenceCount() const { return count_.load(std::memory_order_acquire); }

    // The object's one IUnknown pointer: that of its first interface, whichever id asked.
    IUnknown* ComIdentity() { return static_cast<IUnknown*>(static_cast<First*>(this)); }

private:
    template <typename Head, typename...>
    struct FirstOf {
        using Type = Head;
    };
    using First = typename FirstOf<Interfaces...>::Type;

    std::atomic<ULONG> count_{1};
};

}  // namespace vantor::platform

namespace vantor::platform {

// Owns one reference on an interface and releases it when it goes or is replaced: the way
// every holder keeps an interface. A raw pointer enters either as a reference the holder
// now owns (Attach, or Put for a creating call's out-parameter) or as a shared one that
// gains its own reference (Share); copies add a reference, moves pass it on.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    ComRef(std::nullptr_t) {}
    ComRef(const ComRef& other) : object_(other.object_) { AddRefHeld(); }
    ComRef(ComRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    template <typename U>
    requires std::is_convertible_v<U*, T*> ComRef(const ComRef<U>& other) : object_(other.Get()) { AddRefHeld(); }
    template <typename U>
    requires std::is_convertible_v<U*, T*> ComRef(ComRef<U>&& other)
    noexcept : object_(other.Detach()) {}
    ~ComRef() { Reset(); }

    ComRef& operator=(ComRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ComRef& operator=(std::nullptr_t) {
        Reset();
        return *this;
    }

    // Takes over a reference the caller owned (a new object, a creating call's result).
    static ComRef Adopt(T* object) {
        ComRef ref;
        ref.object_ = object;
        return ref;
    }
    // Adds a reference of its own to an interface someone else holds.
    static ComRef Share(T* object) {
        ComRef ref;
        ref.object_ = object;
        ref.AddRefHeld();
        return ref;
    }

    // Releases what it held and owns the given reference instead.
    void Attach(T* object) {
        T* old = object_;
        object_ = object;
        if (old) old->Release();
    }
    // Releases what it held, if anything.
    void Reset() { Attach(nullptr); }
    // Gives up the reference without releasing it.
    [[nodiscard]] T* Detach() {
        T* held = object_;
        object_ = nullptr;
        return held;
    }
    // Releases what it held and gives the slot for a call that hands out a new reference.
    T** Put() {
        Reset();
        return &object_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    // A new reference for a caller's out-parameter.
    T* CopyOut() const {
        AddRefHeld();
        return object_;
    }

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    bool operator==(const ComRef& other) const { return object_ == other.object_; }
    bool operator==(const T* other) const { return object_ == other; }
    bool operator==(std::nullptr_t) const { return object_ == nullptr; }

private:
    void AddRefHeld() const {
        if (object_) object_->AddRef();
    }

    T* object_ = nullptr;
};

}  // namespace vantor::platform

using vantor::platform::ComRef;

// Releases an interface when there is one and forgets it.
template <typename T>
void ReleaseInterface(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2

HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
void CoUninitialize();
