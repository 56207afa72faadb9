/*
 * Checks how ComRef counts references, using a real counted object whose destructor raises a flag
 * in the test. MakeThing plays the creating call and fills a ref through Put. The tests then copy,
 * move, attach, detach and reset refs, reading the count through a raw pointer and the object's
 * end through the flag. The object writes to that flag when it dies, so the flag is declared
 * before the refs and outlives them.
 */
#include <gtest/gtest.h>

#include <utility>

#include "platform/win32/com.h"

namespace {

struct IThing : IUnknown {
    virtual int Value() = 0;
};
// One step below IThing, so that a ref to this type can be converted to a ref to its base.
struct IDerivedThing : IThing {};

// Counts what it is given, and its end.
class Thing final : public vantor::platform::ComObject<IDerivedThing> {
public:
    explicit Thing(bool* gone) : gone_(gone) {}
    ~Thing() override { *gone_ = true; }
    int Value() override { return 7; }
    ULONG Count() const { return ReferenceCount(); }

private:
    bool* gone_;
};

// A creating call: hands out a new reference through its out-parameter.
HRESULT MakeThing(bool* gone, IDerivedThing** out) {
    *out = new Thing(gone);
    return S_OK;
}

TEST(ComRef, ReleasesWhatItHoldsWhenItGoes) {
    bool gone = false;
    {
        ComRef<IDerivedThing> ref;
        ASSERT_EQ(MakeThing(&gone, ref.Put()), S_OK);
        ASSERT_TRUE(ref);
        EXPECT_EQ(ref->Value(), 7);
    }
    EXPECT_TRUE(gone);
}

TEST(ComRef, AdoptTakesTheReferenceShareAddsOne) {
    bool gone = false;
    // A new object starts at a count of 1, which Adopt takes over without adding. Share makes it
    // 2, the copy 3 and the base-typed copy 4; the end of the inner scope brings it back to 1.
    auto* raw = new Thing(&gone);
    auto* asThing = static_cast<IDerivedThing*>(raw);
    {
        ComRef<IDerivedThing> owner = ComRef<IDerivedThing>::Adopt(asThing);
        EXPECT_EQ(raw->Count(), 1u);
        {
            ComRef<IDerivedThing> shared = ComRef<IDerivedThing>::Share(asThing);
            EXPECT_EQ(raw->Count(), 2u);
            ComRef<IDerivedThing> copy = shared;
            EXPECT_EQ(raw->Count(), 3u);
            EXPECT_TRUE(copy == owner);
            ComRef<IThing> base = copy;  // converting copy
            EXPECT_EQ(raw->Count(), 4u);
        }
        EXPECT_EQ(raw->Count(), 1u);
        EXPECT_FALSE(gone);
    }
    EXPECT_TRUE(gone);
}

TEST(ComRef, MovesPassTheReferenceOn) {
    bool gone = false;
    ComRef<IDerivedThing> first;
    MakeThing(&gone, first.Put());
    // The downcast holds because MakeThing creates a Thing. The raw pointer owns nothing and
    // serves to read the count.
    auto* raw = static_cast<Thing*>(first.Get());
    ComRef<IDerivedThing> second = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(raw->Count(), 1u);
    ComRef<IThing> base = std::move(second);
    EXPECT_FALSE(second);
    EXPECT_EQ(raw->Count(), 1u);
    ComRef<IThing> other;
    other = std::move(base);
    EXPECT_EQ(raw->Count(), 1u);
    auto& same = other;
    other = same;  // assigning itself keeps the one reference
    EXPECT_EQ(raw->Count(), 1u);
    EXPECT_FALSE(gone);
    other = nullptr;
    EXPECT_TRUE(gone);
}

TEST(ComRef, ResetAttachPutAndDetachReleaseTheOldReference) {
    bool firstGone = false, secondGone = false, thirdGone = false;
    ComRef<IDerivedThing> ref;
    MakeThing(&firstGone, ref.Put());
    IDerivedThing* second = nullptr;
    MakeThing(&secondGone, &second);
    ref.Attach(second);  // the first goes, the second is owned
    EXPECT_TRUE(firstGone);
    EXPECT_EQ(ref.Get(), second);
    MakeThing(&thirdGone, ref.Put());  // Put releases the second before the call fills the slot
    EXPECT_TRUE(secondGone);
    // CopyOut adds a reference for the receiver, so the count is 2 until the Release below gives
    // it back.
    IDerivedThing* out = ref.CopyOut();
    EXPECT_EQ(static_cast<Thing*>(out)->Count(), 2u);
    out->Release();
    // Detach gives up ownership without releasing, so the object lives on until the manual Release
    // takes the count from 1 to 0.
    IDerivedThing* kept = ref.Detach();
    EXPECT_FALSE(ref);
    EXPECT_FALSE(thirdGone);
    EXPECT_EQ(kept->Release(), 0u);
    EXPECT_TRUE(thirdGone);
    ref.Reset();  // on an empty ref, nothing
    EXPECT_TRUE(ref == nullptr);
}

TEST(ComRef, QueryInterfaceFillsThroughPutVoid) {
    bool gone = false;
    ComRef<IDerivedThing> made;
    MakeThing(&gone, made.Put());
    ComRef<IUnknown> identity;
    ASSERT_EQ(made->QueryInterface(IID_IUnknown, identity.PutVoid()), S_OK);
    // One reference belongs to made and one was added by QueryInterface for identity, so the
    // object outlives the first Reset.
    EXPECT_EQ(static_cast<Thing*>(made.Get())->Count(), 2u);
    made.Reset();
    EXPECT_FALSE(gone);
    identity.Reset();
    EXPECT_TRUE(gone);
}

}  // namespace
