/*
 * Tests the ComObject base class with a small object that implements two interfaces. The object
 * reports its final release and its destruction through counters owned by the test, since it
 * cannot be asked once it is gone. The tests follow the reference count through queries and
 * releases, then through several threads at once, and finally compare GUIDs.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/win32/com.h"

namespace {

constexpr GUID kFirstId = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from kFirstId only in the last byte, while kOtherId differs only in the first field, so
// a comparison that stops early or skips the start is caught.
constexpr GUID kSecondId = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};
constexpr GUID kOtherId = {0x99999999, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

struct IFirst : IUnknown {
    virtual int First() = 0;
};
struct ISecond : IUnknown {
    virtual int Second() = 0;
};

// Counts its destructions and final releases, as an object that must leave a list does.
class Both final : public vantor::platform::ComObject<IFirst, ISecond> {
public:
    explicit Both(int* finalReleases, int* destroyed) : finalReleases_(finalReleases), destroyed_(destroyed) {}
    ~Both() override { ++*destroyed_; }
    int First() override { return 1; }
    int Second() override { return 2; }
    ULONG Count() const { return ReferenceCount(); }

private:
    void* FindInterface(REFIID iid) override {
        // The casts matter: the two bases sit at different addresses in the object, and the caller
        // uses the returned void pointer as the interface it asked for. IUnknown is not handled
        // here, so the base class has to answer it.
        if (IsEqualGUID(iid, kFirstId)) return static_cast<IFirst*>(this);
        if (IsEqualGUID(iid, kSecondId)) return static_cast<ISecond*>(this);
        return nullptr;
    }
    void FinalRelease() override {
        // Counted before the base call, because that call destroys the object and its fields with
        // it.
        ++*finalReleases_;
        ComObject::FinalRelease();
    }
    int* finalReleases_;
    int* destroyed_;
};

TEST(ComObject, AnswersItsInterfacesAndOneIdentity) {
    int finals = 0, destroyed = 0;
    auto* object = new Both(&finals, &destroyed);
    IFirst* first = nullptr;
    ISecond* second = nullptr;
    IUnknown* fromFirst = nullptr;
    IUnknown* fromSecond = nullptr;
    ASSERT_EQ(object->QueryInterface(kFirstId, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(first->QueryInterface(kSecondId, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_EQ(first->First(), 1);
    EXPECT_EQ(second->Second(), 2);
    ASSERT_EQ(first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromFirst)), S_OK);
    ASSERT_EQ(second->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromSecond)), S_OK);
    EXPECT_EQ(fromFirst, fromSecond);  // one identity, whichever interface asks
    // One reference from creation and one for each of the four successful queries; the failed ones
    // below add none.
    EXPECT_EQ(object->Count(), 5u);

    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(kOtherId, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(object->QueryInterface(kFirstId, nullptr), E_POINTER);
    EXPECT_EQ(object->Count(), 5u);

    EXPECT_EQ(fromSecond->Release(), 4u);
    EXPECT_EQ(fromFirst->Release(), 3u);
    EXPECT_EQ(second->Release(), 2u);
    EXPECT_EQ(first->Release(), 1u);
    EXPECT_EQ(finals, 0);
    EXPECT_EQ(static_cast<IFirst*>(object)->Release(), 0u);
    EXPECT_EQ(finals, 1);
    EXPECT_EQ(destroyed, 1);
}

TEST(ComObject, CountHoldsUnderThreads) {
    int finals = 0, destroyed = 0;
    auto* object = new Both(&finals, &destroyed);
    constexpr int kThreads = 4, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([object] {
            for (int i = 0; i < kRounds; ++i) {
                // Each round adds two references and drops one through different interfaces, a net
                // gain of one, so the count never falls to zero while the threads run.
                static_cast<IFirst*>(object)->AddRef();
                static_cast<ISecond*>(object)->AddRef();
                static_cast<IFirst*>(object)->Release();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 4 x 20000 rounds plus the creation reference make 80001; a lost update would show up here.
    EXPECT_EQ(object->Count(), 1u + kThreads * kRounds);
    // Gives back the 80000 gained references, leaving the creation reference to keep the object
    // alive until the last Release.
    for (int i = 0; i < kThreads * kRounds; ++i) static_cast<ISecond*>(object)->Release();
    EXPECT_EQ(destroyed, 0);
    static_cast<IFirst*>(object)->Release();
    EXPECT_EQ(finals, 1);
    EXPECT_EQ(destroyed, 1);
}

TEST(ComObject, GuidEquality) {
    EXPECT_TRUE(IsEqualGUID(kFirstId, kFirstId));
    EXPECT_FALSE(IsEqualGUID(kFirstId, kSecondId));
    EXPECT_FALSE(IsEqualGUID(kFirstId, kOtherId));
    EXPECT_TRUE(kFirstId == kFirstId);
    EXPECT_TRUE(kFirstId != kOtherId);
}

}  // namespace
