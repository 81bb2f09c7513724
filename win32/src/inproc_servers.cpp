#include "inproc_servers.h"

#include "apartment.h"
#include "library_image.h"
#include "system_folders.h"

#include <cstdio>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

using standin::internal::LibraryImage;

namespace {

// What the platform's registry says of the classes the system ships: the library in the system
// folder that serves each.
struct ServedClass {
    CLSID clsid;
    const char* library;
};

constexpr ServedClass kServedClasses[] = {
    // MMDeviceEnumerator: the endpoint audio library.
    {{0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}},
     "MMDevAPI.dll"},
};

const char* LibraryServing(REFCLSID clsid)
{
    for (const ServedClass& served : kServedClasses)
        if (IsEqualCLSID(served.clsid, clsid))
            return served.library;
    return nullptr;
}

// The loader's lock, as Windows has one: loading and unloading a library never overlap, so
// that what a library's unloading did comes before whatever the next library mapped where it lay
// does. The dynamic loader holds a lock of its own across the same spans; this one is held by
// nothing else, and recursive, as a library's constructors or destructors may load another.
std::recursive_mutex& LoaderLock()
{
    static auto* const lock = new std::recursive_mutex;
    return *lock;
}

using GetClassObjectEntry = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using CanUnloadNowEntry = HRESULT (*)();

// Why a library could not be loaded, to be told once.
struct LoadFailure {
    HRESULT result;
    std::string reason;
};

// A library loaded from its checked image, which stays open while the library is loaded: the
// dynamic loader knows the library by the image's name, so no other file can come to bear it.
// It is unloaded when its last holder lets it go: the table, and each call into its entry
// points, none of which holds a lock of COM's by then.
class LoadedServer {
public:
    static std::shared_ptr<LoadedServer> Load(const std::string& path,
                                              std::optional<LoadFailure>& failure)
    {
        LibraryImage image = LibraryImage::Open(path);
        if (!image.Accepted()) {
            failure = {HRESULT_FROM_WIN32(image.Refused().error), image.Refused().reason};
            return nullptr;
        }
        const std::lock_guard loading(LoaderLock());
        void* handle = dlopen(image.LoaderName().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // The usual reason is a library it needs that is not there, which Windows answers so.
            failure = {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), dlerror()};
            return nullptr;
        }
        const auto getClassObject =
            reinterpret_cast<GetClassObjectEntry>(dlsym(handle, "DllGetClassObject"));
        const auto canUnloadNow =
            reinterpret_cast<CanUnloadNowEntry>(dlsym(handle, "DllCanUnloadNow"));
        if (!getClassObject) {
            dlclose(handle);
            failure = {CO_E_ERRORINDLL, "it serves no class: it has no DllGetClassObject"};
            return nullptr;
        }
        return std::shared_ptr<LoadedServer>(
            new LoadedServer(std::move(image), handle, getClassObject, canUnloadNow));
    }

    LoadedServer(const LoadedServer&) = delete;
    LoadedServer& operator=(const LoadedServer&) = delete;
    ~LoadedServer()
    {
        const std::lock_guard unloading(LoaderLock());
        dlclose(handle_);
    }

    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) const
    {
        return getClassObject_(clsid, riid, object);
    }
    // A library without DllCanUnloadNow stays for the life of the process, as on the platform.
    bool CanUnloadNow() const { return canUnloadNow_ && canUnloadNow_() == S_OK; }

private:
    LoadedServer(LibraryImage image, void* handle, GetClassObjectEntry getClassObject,
                 CanUnloadNowEntry canUnloadNow)
        : image_(std::move(image)), handle_(handle), getClassObject_(getClassObject),
          canUnloadNow_(canUnloadNow)
    {
    }

    const LibraryImage image_;
    void* const handle_;
    const GetClassObjectEntry getClassObject_;
    const CanUnloadNowEntry canUnloadNow_;
};

using ServerPtr = std::shared_ptr<LoadedServer>;

// The libraries loaded so far and those that could not be, by path. The table's lock is never
// held while a library is loaded, asked or unloaded: its code may come back into COM, from its
// static constructors and destructors as from its entry points, and its threads may.
//
// A library is unloaded only when none of its code can run any more. Its DllCanUnloadNow
// answers S_OK once nothing it handed out is alive or locked and its own threads have ended.
// Then only a thread in the last moments of a call into one of its objects can still be in its
// code (the end of the last Release, after its count has dropped), and such a thread is in COM.
// So the library goes once it has said S_OK and, since, no class object was asked of it and
// every other thread that was in COM then has passed a point of the runtime (left COM, entered
// it anew or asked for unused libraries to be freed): at once when no other thread is in COM,
// else at a later call that finds it so, having said S_OK again.
class ServerTable {
public:
    // The library at `path`, loaded on first use, with a request for a class object counted
    // against it; a library that could not be loaded is not tried again.
    HRESULT Obtain(const std::string& path, ServerPtr& server)
    {
        {
            std::lock_guard lock(mutex_);
            if (const HRESULT found = Find(path, server); found != S_FALSE)
                return found;
        }
        std::optional<LoadFailure> failure;
        ServerPtr loaded = LoadedServer::Load(path, failure);
        std::unique_lock lock(mutex_);
        if (const HRESULT found = Find(path, server); found != S_FALSE)
            return found; // another thread was first; `loaded` goes once the lock is left
        if (failure) {
            failed_.emplace(path, failure->result);
            lock.unlock();
            // Told once, as the platform's loader records it: the caller only learns a code.
            std::fprintf(stderr, "%s cannot be loaded: %s\n", path.c_str(),
                         failure->reason.c_str());
            return failure->result;
        }
        Entry& entry = loaded_[path];
        entry.server = loaded;
        ++entry.requests;
        server = std::move(loaded);
        return S_OK;
    }

    void FreeUnused()
    {
        std::vector<Candidate> candidates;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [path, entry] : loaded_)
                candidates.push_back({path, entry.server, entry.requests});
        }
        std::vector<ServerPtr> unloaded;
        unloaded.reserve(candidates.size());
        for (const Candidate& candidate : candidates) {
            const bool unused = candidate.server->CanUnloadNow();
            std::lock_guard lock(mutex_);
            const auto found = loaded_.find(candidate.path);
            if (found == loaded_.end() || found->second.server != candidate.server)
                continue;
            if (MayUnload(found->second, unused, candidate.requests)) {
                unloaded.push_back(std::move(found->second.server));
                loaded_.erase(found);
            }
        }
        // The candidates and the unloaded libraries are let go here, outside the lock.
    }

private:
    struct Entry {
        ServerPtr server;
        std::uint64_t requests = 0; // for class objects, so far
        // Where the other threads in COM stood when the library said it can go, as it has said
        // since with no request in between.
        std::optional<standin::internal::ComPassages> unusedSince;
    };
    struct Candidate {
        std::string path;
        ServerPtr server;
        std::uint64_t requests;
    };

    // S_OK with the loaded library, the remembered failure, or S_FALSE when it was not tried.
    HRESULT Find(const std::string& path, ServerPtr& server)
    {
        if (const auto found = loaded_.find(path); found != loaded_.end()) {
            ++found->second.requests;
            found->second.unusedSince.reset();
            server = found->second.server;
            return S_OK;
        }
        if (const auto failed = failed_.find(path); failed != failed_.end())
            return failed->second;
        return S_FALSE;
    }

    // `unused`: the library's answer, asked when it had had `requestsBefore` requests.
    static bool MayUnload(Entry& entry, bool unused, std::uint64_t requestsBefore)
    {
        if (!unused || entry.requests != requestsBefore) {
            entry.unusedSince.reset();
            return false;
        }
        if (!entry.unusedSince)
            entry.unusedSince = standin::internal::OtherThreadsInCom();
        return standin::internal::PassedSince(*entry.unusedSince);
    }

    std::mutex mutex_;
    std::map<std::string, Entry> loaded_;
    std::map<std::string, HRESULT> failed_;
};

// Never destroyed: at exit the libraries still loaded end with the process, after everything
// that may still hold their objects, rather than being unloaded under it.
ServerTable& Servers()
{
    static ServerTable* const table = new ServerTable;
    return *table;
}

} // namespace

namespace standin::internal {

HRESULT GetServedClassObject(REFCLSID clsid, REFIID riid, LPVOID* object)
{
    const char* library = LibraryServing(clsid);
    if (!library)
        return REGDB_E_CLASSNOTREG;
    const auto folder = SystemFolder();
    if (!folder)
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    ServerPtr server;
    try {
        if (const HRESULT obtained = Servers().Obtain(*folder + "/" + library, server);
            FAILED(obtained))
            return obtained;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
    // `server` holds the library through the call.
    return server->GetClassObject(clsid, riid, object);
}

void FreeUnusedServers() noexcept
{
    try {
        Servers().FreeUnused();
    } catch (...) {
        // Out of memory, say: nothing more is unloaded this time, and a later call tries again.
    }
}

} // namespace standin::internal

void CoFreeUnusedLibraries()
{
    standin::internal::PassPoint();
    standin::internal::FreeUnusedServers();
}
