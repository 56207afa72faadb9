/*
 * Checks the COM behaviour of the DxDiag provider and its containers: which interfaces they
 * answer, that each has a single identity, and how long they live. Both tests start from an
 * initialized provider, fetch the root container and then a named child from it. ComRef holds the
 * references and drops them at the end of its scope, which the lifetime test relies on.
 */
#include <gtest/gtest.h>

#include "platform/dxdiag/dxdiag.h"

namespace {

ComRef<IDxDiagProvider> MadeProvider() {
    ComRef<IDxDiagProvider> provider;
    EXPECT_EQ(CreateDxDiagProvider(CLSID_DxDiagProvider, IID_IDxDiagProvider, provider.PutVoid()), S_OK);
    // The structure's first field is its own size.
    DXDIAG_INIT_PARAMS parameters{sizeof(DXDIAG_INIT_PARAMS), DXDIAG_DX9_SDK_VERSION, FALSE, nullptr};
    EXPECT_EQ(provider->Initialize(&parameters), S_OK);
    return provider;
}

// Every object answers IID_IUnknown with one identity, and its own interface id; nothing else.
TEST(DxDiagProvider, ObjectsAnswerTheirInterfacesAndIUnknown) {
    ComRef<IDxDiagProvider> provider = MadeProvider();
    ComRef<IDxDiagContainer> root, child;
    ASSERT_EQ(provider->GetRootContainer(root.Put()), S_OK);
    ASSERT_EQ(root->GetChildContainer(L"DxDiag_SystemInfo", child.Put()), S_OK);

    struct Case {
        IUnknown* object;
        REFIID own;
        REFIID other;
    } cases[] = {
        {provider.Get(), IID_IDxDiagProvider, IID_IDxDiagContainer},
        {root.Get(), IID_IDxDiagContainer, IID_IDxDiagProvider},
        {child.Get(), IID_IDxDiagContainer, IID_IDxDiagProvider},
    };
    for (const Case& c : cases) {
        ComRef<IUnknown> first, second, own;
        ASSERT_EQ(c.object->QueryInterface(IID_IUnknown, first.PutVoid()), S_OK);
        ASSERT_EQ(c.object->QueryInterface(c.own, own.PutVoid()), S_OK);
        // IUnknown is asked for twice, once from the object and once through its own interface,
        // and COM requires the same pointer both times.
        ASSERT_EQ(own->QueryInterface(IID_IUnknown, second.PutVoid()), S_OK);
        EXPECT_EQ(first.Get(), second.Get());
        EXPECT_EQ(static_cast<void*>(own.Get()), static_cast<void*>(c.object));
        // Starts as a non-null value to show that a failed query clears the out pointer.
        void* none = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.object->QueryInterface(c.other, &none), E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
    }
}

// A container holds its tree: it outlives the provider and the container it came from.
TEST(DxDiagProvider, ContainerOutlivesItsProvider) {
    ComRef<IDxDiagContainer> child;
    {
        ComRef<IDxDiagProvider> provider = MadeProvider();
        ComRef<IDxDiagContainer> root;
        ASSERT_EQ(provider->GetRootContainer(root.Put()), S_OK);
        ASSERT_EQ(root->GetChildContainer(L"DxDiag_SystemInfo", child.Put()), S_OK);
    }
    // The provider and root references ended with the block above, so the child has to answer from
    // data it keeps alive itself.
    DWORD count = 0;
    EXPECT_EQ(child->GetNumberOfProps(&count), S_OK);
    EXPECT_GT(count, 0u);
}

}  // namespace
