// Class objects registered in the process and the calls that resolve classes through them.
#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Product answers to the first id. Neither Product nor TestFactory answers to the second, which
// makes it the way to provoke E_NOINTERFACE.
const IID IID_ITestThing{0x7E570001, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
const IID IID_INotImplemented{0x7E570002, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};

// The number becomes the second field of the id, so TestClass(3) differs from TestClass(4) there
// alone. The tests use different numbers, so a registration in one cannot answer a lookup in
// another.
CLSID TestClass(WORD number)
{
    return {0xC1A55000, number, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0}};
}

// What a factory makes; it tells its factory when it goes away.
class Product final : public IUnknown {
public:
    // Keeps a reference to the counter, not a copy, so the factory that owns the counter must
    // outlive its products.
    explicit Product(std::atomic<int>& live) : live_(live) { ++live_; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ITestThing)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // The reference taken here belongs to the caller, who gives it back with Release.
        AddRef();
        *object = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The new count is kept in a local because the member is gone once the object has deleted
        // itself.
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    // Private, so a product cannot live on the stack or be deleted from outside; Release is the
    // way it ends.
    ~Product() { --live_; }
    // Starts at 0, unlike the factory's count: whoever makes a product must call AddRef before
    // anything that may call Release.
    std::atomic<ULONG> references_{0};
    std::atomic<int>& live_;
};

// Lives on the test's stack with one reference of the test's own.
class TestFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        // The ids of the products are refused here, since the factory is asked for its own
        // interfaces only.
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Reaching 0 destroys nothing, as the object belongs to the test's stack. The count exists for
    // the tests to read.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        // Counted before the arguments are looked at, so refused creations count too. The test of
        // failed creations relies on that.
        ++created;
        if (outer != nullptr) {
            *object = nullptr;
            return CLASS_E_NOAGGREGATION;
        }
        // The extra reference guards the product during QueryInterface. On success the count goes
        // 0, 1, 2 and back to 1, which is the caller's. On failure it goes 0, 1 and back to 0, so
        // Release deletes the product and nothing leaks. Without the AddRef, the final Release
        // after a success would destroy the object just handed out.
        auto* product = new Product(liveProducts);
        product->AddRef();
        const HRESULT result = product->QueryInterface(riid, object);
        product->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    // The 1 stands for the test itself, so reading 1 means that nobody else holds the factory, and
    // 2 that a registration does.
    std::atomic<ULONG> references{1};
    std::atomic<int> created{0};
    std::atomic<int> liveProducts{0};
};

// Keeps a class registered for the scope.
class Registration {
public:
    // The factory is held by the registration until it is revoked, so declare the factory first:
    // locals are destroyed in reverse order, and the registration then goes before it.
    Registration(REFCLSID clsid, IUnknown& factory, DWORD context = CLSCTX_INPROC_SERVER)
    {
        // A failure is kept for Result() instead of being reported here, and it makes Revoke do
        // nothing but return an error.
        result_ = CoRegisterClassObject(clsid, &factory, context, REGCLS_MULTIPLEUSE, &cookie_);
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { Revoke(); }
    HRESULT Result() const { return result_; }
    HRESULT Revoke()
    {
        // A cookie of 0 means that nothing is registered, either because registering gave none or
        // because Revoke has already run.
        if (FAILED(result_) || cookie_ == 0)
            return CO_E_OBJNOTREG;
        // The cookie is set to 0 before the call, so a test may revoke early and the destructor
        // will not revoke a second time.
        return CoRevokeClassObject(std::exchange(cookie_, 0));
    }

private:
    HRESULT result_ = E_FAIL;
    DWORD cookie_ = 0;
};

class ComClasses : public ::testing::Test {
protected:
    // S_FALSE, given when the thread is already in COM, passes as well. It counts as an entry like
    // S_OK, so the CoUninitialize in TearDown is due in both cases.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
    void TearDown() override { CoUninitialize(); }

    // Something that is certainly not a valid interface pointer, to see it overwritten.
    static void* Sentinel() { return reinterpret_cast<void*>(static_cast<ULONG_PTR>(0xBAD0)); }
};

TEST_F(ComClasses, CreateInstanceGoesThroughTheRegisteredFactory)
{
    TestFactory factory;
    {
        Registration registration(TestClass(1), factory);
        ASSERT_EQ(registration.Result(), S_OK);
        // One reference is the test's own and one the registration's.
        EXPECT_EQ(factory.references, 2u) << "the registration holds a reference";

        void* object = Sentinel();
        ASSERT_EQ(CoCreateInstance(TestClass(1), nullptr, CLSCTX_ALL, IID_ITestThing, &object),
                  S_OK);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(factory.created, 1);
        EXPECT_EQ(factory.liveProducts, 1);
        EXPECT_EQ(factory.references, 2u) << "the factory taken for the call was released";
        // This was the product's last reference, as the live count falling from 1 to 0 shows. Had
        // the creation leaked one, the product would still be alive.
        static_cast<IUnknown*>(object)->Release();
        EXPECT_EQ(factory.liveProducts, 0);
        // Revoked by hand to see the result; the destructor at the end of the scope then finds no
        // cookie and leaves the count alone.
        EXPECT_EQ(registration.Revoke(), S_OK);
    }
    EXPECT_EQ(factory.references, 1u) << "revoking released the registration's reference";
}

TEST_F(ComClasses, GetClassObjectHandsOutAReferenceOfTheCallersOwn)
{
    TestFactory factory;
    Registration registration(TestClass(2), factory);
    void* object = nullptr;
    ASSERT_EQ(
        CoGetClassObject(TestClass(2), CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &object),
        S_OK);
    EXPECT_EQ(object, static_cast<IClassFactory*>(&factory));
    // The test's, the registration's and the one just handed out make 3.
    EXPECT_EQ(factory.references, 3u);
    static_cast<IUnknown*>(object)->Release();

    // The class is found this time, but the factory refuses the interface. The pointer must be
    // cleared, and the count must return to 2.
    object = Sentinel();
    EXPECT_EQ(
        CoGetClassObject(TestClass(2), CLSCTX_INPROC_SERVER, nullptr, IID_INotImplemented, &object),
        E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory.references, 2u);
}

TEST_F(ComClasses, ARevokedClassIsNotRegisteredAnyMore)
{
    TestFactory factory;
    Registration registration(TestClass(3), factory);
    ASSERT_EQ(registration.Revoke(), S_OK);

    void* object = Sentinel();
    EXPECT_EQ(CoCreateInstance(TestClass(3), nullptr, CLSCTX_ALL, IID_ITestThing, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    object = Sentinel();
    EXPECT_EQ(CoGetClassObject(TestClass(3), CLSCTX_ALL, nullptr, IID_IClassFactory, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    // Neither lookup reached the factory, and the reference count below shows that the
    // registration's share was given back.
    EXPECT_EQ(factory.created, 0);
    EXPECT_EQ(factory.references, 1u);
}

TEST_F(ComClasses, RevokingAnUnknownCookieFails)
{
    TestFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(TestClass(4), &factory, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    // Registration takes 0 to mean "nothing registered", so a real cookie must differ from it.
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    // The second call must fail without releasing the factory again; the count checked at the end
    // would otherwise fall below 1.
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
    EXPECT_EQ(CoRevokeClassObject(0), CO_E_OBJNOTREG);
    EXPECT_EQ(factory.references, 1u);
}

TEST_F(ComClasses, AFailedCreationGivesTheFactorysResultAndANullObject)
{
    TestFactory factory;
    Registration registration(TestClass(5), factory);
    // Serves as some non-null outer object. The factory refuses aggregation whatever the outer
    // object is.
    TestFactory outer;
    const struct {
        IUnknown* outer;
        const IID* riid;
        HRESULT result;
    } cases[] = {
        {&outer, &IID_ITestThing, CLASS_E_NOAGGREGATION},
        {nullptr, &IID_INotImplemented, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        void* object = Sentinel();
        EXPECT_EQ(CoCreateInstance(TestClass(5), c.outer, CLSCTX_ALL, *c.riid, &object), c.result);
        EXPECT_EQ(object, nullptr);
    }
    // Both attempts reached the factory. The first was refused before a product existed, the
    // second made one and destroyed it when it did not know the interface.
    EXPECT_EQ(factory.created, 2);
    EXPECT_EQ(factory.liveProducts, 0);
    EXPECT_EQ(factory.references, 2u);
}

TEST_F(ComClasses, TheRequestedContextMustMeetTheRegisteredOne)
{
    // The two contexts are sets of flags that need one in common. CLSCTX_ALL includes the
    // in-process flag and so meets the first row, while in-process and local server share none and
    // the class counts as not registered.
    const struct {
        DWORD registered;
        DWORD requested;
        HRESULT result;
    } cases[] = {
        {CLSCTX_INPROC_SERVER, CLSCTX_ALL, S_OK},
        {CLSCTX_INPROC_SERVER, CLSCTX_INPROC_SERVER, S_OK},
        {CLSCTX_LOCAL_SERVER, CLSCTX_LOCAL_SERVER, S_OK},
        {CLSCTX_INPROC_SERVER, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
    };
    for (const auto& c : cases) {
        // Each pass has its own factory and registration, revoked at the end of the pass, so the
        // same class id can be used with another context next time.
        TestFactory factory;
        Registration registration(TestClass(6), factory, c.registered);
        void* object = nullptr;
        EXPECT_EQ(CoCreateInstance(TestClass(6), nullptr, c.requested, IID_IUnknown, &object),
                  c.result);
        // The refused row leaves the pointer null, so there is nothing to release.
        if (object != nullptr)
            static_cast<IUnknown*>(object)->Release();
    }
}

TEST_F(ComClasses, TheLatestRegistrationOfAClassAnswers)
{
    TestFactory earlier;
    TestFactory later;
    Registration first(TestClass(7), earlier);
    Registration second(TestClass(7), later);
    // The result is not checked here; the counters of the two factories tell which of them was
    // asked.
    auto createOne = [] {
        void* object = nullptr;
        if (SUCCEEDED(CoCreateInstance(TestClass(7), nullptr, CLSCTX_ALL, IID_IUnknown, &object)))
            static_cast<IUnknown*>(object)->Release();
    };
    createOne();
    EXPECT_EQ(later.created, 1);
    EXPECT_EQ(earlier.created, 0);
    // Revoking the later registration must uncover the earlier one, which was hidden but still
    // registered.
    ASSERT_EQ(second.Revoke(), S_OK);
    createOne();
    EXPECT_EQ(earlier.created, 1);
}

TEST_F(ComClasses, RefusesMissingOutPointers)
{
    TestFactory factory;
    DWORD cookie = 0;
    // The class is not registered, yet the answer is about the pointer, so the pointer is checked
    // before the lookup. The error differs too: E_POINTER here, E_INVALIDARG from the other calls.
    EXPECT_EQ(CoCreateInstance(TestClass(8), nullptr, CLSCTX_ALL, IID_IUnknown, nullptr),
              E_POINTER);
    EXPECT_EQ(CoGetClassObject(TestClass(8), CLSCTX_ALL, nullptr, IID_IUnknown, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(CoRegisterClassObject(TestClass(8), &factory, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(CoRegisterClassObject(TestClass(8), nullptr, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie),
              E_INVALIDARG);
    // A registration refused for want of a cookie pointer must not keep a reference to the
    // factory.
    EXPECT_EQ(factory.references, 1u);
}

TEST_F(ComClasses, EveryCallNeedsTheCallingThreadInCom)
{
    TestFactory factory;
    Registration registered(TestClass(9), factory);
    ASSERT_EQ(registered.Result(), S_OK);

    // This thread never enters COM itself. The class is registered and the thread that started it
    // is inside, so the refusals can only come from this thread's own state.
    std::thread([&] {
        void* object = reinterpret_cast<void*>(static_cast<ULONG_PTR>(0xBAD0));
        EXPECT_EQ(CoCreateInstance(TestClass(9), nullptr, CLSCTX_ALL, IID_IUnknown, &object),
                  CO_E_NOTINITIALIZED);
        // The pointer is cleared on this failure as well.
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(CoGetClassObject(TestClass(9), CLSCTX_ALL, nullptr, IID_IUnknown, &object),
                  CO_E_NOTINITIALIZED);
        DWORD cookie = 0;
        EXPECT_EQ(CoRegisterClassObject(TestClass(10), &factory, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  CO_E_NOTINITIALIZED);
    }).join();
    EXPECT_EQ(factory.created, 0);
    // The test's reference and that of the first registration; the refused registration added
    // none.
    EXPECT_EQ(factory.references, 2u);
}

TEST_F(ComClasses, ServesManyThreadsWhileOthersRegisterAndRevoke)
{
    TestFactory factory;
    TestFactory churn;
    Registration registration(TestClass(11), factory);
    constexpr int threadCount = 4;
    constexpr int creationsEach = 200;
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&] {
            // Every thread has to enter COM for itself. One that cannot adds nothing to the total,
            // and the final comparison shows it.
            if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
                return;
            for (int i = 0; i < creationsEach; ++i) {
                void* object = nullptr;
                if (CoCreateInstance(TestClass(11), nullptr, CLSCTX_ALL, IID_ITestThing, &object) ==
                    S_OK) {
                    ++succeeded;
                    static_cast<IUnknown*>(object)->Release();
                }
            }
            CoUninitialize();
        });
    // While the threads create objects of one class, this thread registers and revokes another 200
    // times, since each registration ends with its pass of the loop. The check is not a fatal one:
    // returning early would destroy threads that are still joinable and end the program.
    for (int i = 0; i < creationsEach; ++i) {
        Registration passing(TestClass(12), churn);
        EXPECT_EQ(passing.Result(), S_OK);
    }
    for (auto& thread : threads)
        thread.join();
    // 4 threads with 200 creations each make 800, so not a single lookup may miss the class while
    // the registrations change.
    EXPECT_EQ(succeeded, threadCount * creationsEach);
    EXPECT_EQ(factory.liveProducts, 0);
    EXPECT_EQ(factory.references, 2u);
    EXPECT_EQ(churn.references, 1u);
}

} // namespace
