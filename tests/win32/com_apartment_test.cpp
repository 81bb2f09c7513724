// The calling thread's counted entry into COM. Every case runs on a thread of its own, so it
// starts outside COM whatever other tests did.
#include <objbase.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The probe in HasEnteredCom relies on no class being registered under this id, so no test may
// register it.
const CLSID neverRegistered{0x5A1E0000, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};

template <class Body> void OnFreshThread(Body body)
{
    // The temporary thread must be joined before it is destroyed, or the program is terminated.
    // Joining at once also means that locals the body captured by reference are still alive while
    // it runs.
    std::thread(body).join();
}

// A class lookup tells whether the thread is in COM: an unknown class is "not registered"
// inside and "not initialised" outside.
bool HasEnteredCom()
{
    void* object = nullptr;
    const HRESULT result =
        CoGetClassObject(neverRegistered, CLSCTX_ALL, nullptr, IID_IUnknown, &object);
    // Some third result fails the test here, yet the function still returns false for it.
    EXPECT_TRUE(result == REGDB_E_CLASSNOTREG || result == CO_E_NOTINITIALIZED)
        << std::hex << result;
    return result == REGDB_E_CLASSNOTREG;
}

enum class Call { EnterSta, EnterMta, Leave };

struct Step {
    Call call;
    // S_OK for the entry that brings the thread in, S_FALSE for a repeated one, RPC_E_CHANGED_MODE
    // for a refused one.
    HRESULT result; // not looked at for Leave
    bool insideAfter;
};

struct Sequence {
    // Becomes the suffix of the test's name, so it must be unique and hold nothing but letters,
    // digits and underscores, as GoogleTest demands.
    const char* name;
    std::vector<Step> steps;
};

class CoInitializeSequence : public ::testing::TestWithParam<Sequence> {};

HRESULT Perform(Call call)
{
    switch (call) {
    case Call::EnterSta:
        return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    case Call::EnterMta:
        return CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    case Call::Leave:
        // CoUninitialize returns nothing, so S_OK merely fills the return value.
        CoUninitialize();
        return S_OK;
    }
    return E_UNEXPECTED;
}

TEST_P(CoInitializeSequence, CountsEntriesAndKeepsTheModel)
{
    // One thread runs the whole sequence, because the count has to carry over from step to step.
    // In EveryEntryNeedsItsLeave two entries make it 2, the first Leave leaves 1 and the thread is
    // still inside, the second leaves 0 and it is outside.
    OnFreshThread([] {
        int index = 0;
        for (const Step& step : GetParam().steps) {
            const HRESULT result = Perform(step.call);
            if (step.call != Call::Leave) {
                EXPECT_EQ(result, step.result) << "step " << index;
            }
            EXPECT_EQ(HasEnteredCom(), step.insideAfter) << "step " << index;
            ++index;
        }
    });
}

// The sequence with a refused model shows the count best: two entries are tried, one is refused,
// and a single Leave takes the thread out.
INSTANTIATE_TEST_SUITE_P(
    Sequences, CoInitializeSequence,
    ::testing::Values(Sequence{"FirstEntryIsOkLaterOnesFalse",
                               {{Call::EnterSta, S_OK, true}, {Call::EnterSta, S_FALSE, true}}},
                      Sequence{"EveryEntryNeedsItsLeave",
                               {{Call::EnterMta, S_OK, true},
                                {Call::EnterMta, S_FALSE, true},
                                {Call::Leave, S_OK, true},
                                {Call::Leave, S_OK, false}}},
                      Sequence{"AnotherModelIsRefusedAndNotCounted",
                               {{Call::EnterSta, S_OK, true},
                                {Call::EnterMta, RPC_E_CHANGED_MODE, true},
                                {Call::Leave, S_OK, false}}},
                      Sequence{"MultithreadedThenApartment",
                               {{Call::EnterMta, S_OK, true},
                                {Call::EnterSta, RPC_E_CHANGED_MODE, true}}},
                      Sequence{"TheModelMayChangeOnceLeft",
                               {{Call::EnterSta, S_OK, true},
                                {Call::Leave, S_OK, false},
                                {Call::EnterMta, S_OK, true}}},
                      Sequence{"LeavingWithoutEnteringIsHarmless",
                               {{Call::Leave, S_OK, false}, {Call::EnterSta, S_OK, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoInitialize, EntersAnApartmentAndRefusesAReservedPointer)
{
    OnFreshThread([] {
        int reserved = 0;
        EXPECT_EQ(CoInitialize(&reserved), E_INVALIDARG);
        // The refused call must not have counted as an entry.
        EXPECT_FALSE(HasEnteredCom());
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        // Asking for the other model shows which one CoInitialize chose: the refusal means it
        // entered a single-threaded apartment.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
    });
}

TEST(CoInitialize, CountsForTheCallingThreadOnly)
{
    OnFreshThread([] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        // Starts as true, so the expectation below holds only if the second thread really wrote
        // false.
        bool otherInside = true;
        std::thread([&] { otherInside = HasEnteredCom(); }).join();
        EXPECT_FALSE(otherInside);
        EXPECT_TRUE(HasEnteredCom());
        CoUninitialize();
    });
}

} // namespace
