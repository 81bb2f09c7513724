// Live task-memory blocks on Windows, counted by a malloc spy.
//
// Counting at the CoTaskMemAlloc/CoTaskMemFree symbols would miss the blocks that COM frees
// itself: PropVariantClear gives a property's string back inside combase, never through the
// caller's CoTaskMemFree. The spy sees every call on the process's task allocator, whoever makes
// it. It is registered on first use and stays for the life of the process (COM does not drop a
// spy while blocks it saw are live); frees of blocks allocated before it are not counted.
#include <objbase.h>
#include <standin.h>

#include <atomic>
#include <cstddef>
#include <stdexcept>

namespace {

class TaskMemorySpy final : public IMallocSpy {
public:
    std::size_t LiveBlocks() const { return liveBlocks_.load(std::memory_order_acquire); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IMallocSpy)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IMallocSpy*>(this);
        return S_OK;
    }
    // Lives as long as the process: counting references would buy nothing.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
    void* STDMETHODCALLTYPE PostAlloc(void* block) override
    {
        if (block)
            Allocated();
        return block;
    }

    void* STDMETHODCALLTYPE PreFree(void* block, BOOL spied) override
    {
        if (block && spied)
            Freed();
        return block;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}

    // Realloc from null allocates, realloc to size 0 frees; the two halves of one call run on
    // the same thread.
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* block, SIZE_T size, void** request,
                                        BOOL spied) override
    {
        pendingRealloc_ = {block == nullptr, block != nullptr && size == 0 && spied};
        *request = block;
        return size;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* block, BOOL) override
    {
        if (pendingRealloc_.fromNull && block)
            Allocated();
        if (pendingRealloc_.toNothing)
            Freed();
        return block;
    }

    void* STDMETHODCALLTYPE PreGetSize(void* block, BOOL) override { return block; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* block, BOOL) override { return block; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int allocated) override { return allocated; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

private:
    struct Realloc {
        bool fromNull = false;
        bool toNothing = false;
    };

    void Allocated() { liveBlocks_.fetch_add(1, std::memory_order_acq_rel); }
    void Freed() { liveBlocks_.fetch_sub(1, std::memory_order_acq_rel); }

    std::atomic<std::size_t> liveBlocks_{0};
    static thread_local Realloc pendingRealloc_;
};

thread_local TaskMemorySpy::Realloc TaskMemorySpy::pendingRealloc_;

// Throws when COM refuses the spy (another one registered): a count that stays 0 would let
// every leak pass unseen.
TaskMemorySpy& RegisteredSpy()
{
    static TaskMemorySpy spy;
    static const HRESULT registered = CoRegisterMallocSpy(&spy);
    if (FAILED(registered))
        throw std::runtime_error("the task-memory spy could not be registered");
    return spy;
}

} // namespace

std::size_t standin::LiveTaskMemoryBlocks()
{
    return RegisteredSpy().LiveBlocks();
}
