#include "inproc_servers.h"

#include "system_folders.h"

#include <cstdio>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>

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

constexpr HRESULT kModuleNotFound = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);

using GetClassObjectEntry = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using CanUnloadNowEntry = HRESULT (*)();

class LoadedServer {
public:
    LoadedServer(void* handle, GetClassObjectEntry getClassObject, CanUnloadNowEntry canUnloadNow)
        : handle_(handle), getClassObject_(getClassObject), canUnloadNow_(canUnloadNow)
    {
    }
    LoadedServer(const LoadedServer&) = delete;
    LoadedServer& operator=(const LoadedServer&) = delete;
    ~LoadedServer() { dlclose(handle_); }

    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) const
    {
        return getClassObject_(clsid, riid, object);
    }
    // A library without DllCanUnloadNow stays for the life of the process, as on the platform.
    bool CanUnloadNow() const { return canUnloadNow_ && canUnloadNow_() == S_OK; }

private:
    void* const handle_;
    const GetClassObjectEntry getClassObject_;
    const CanUnloadNowEntry canUnloadNow_;
};

// The libraries loaded so far, by path. The lock is held across the libraries' entry points, so
// that none is unloaded while a class object is being made in it; the entry points do not come
// back into this table.
class ServerTable {
public:
    HRESULT GetClassObject(const std::string& path, REFCLSID clsid, REFIID riid, LPVOID* object)
    {
        std::lock_guard lock(mutex_);
        const LoadedServer* server = Find(path);
        if (!server)
            if (const HRESULT loaded = Load(path, server); FAILED(loaded))
                return loaded;
        return server->GetClassObject(clsid, riid, object);
    }

    void FreeUnused()
    {
        std::lock_guard lock(mutex_);
        std::erase_if(loaded_, [](const auto& entry) { return entry.second->CanUnloadNow(); });
    }

private:
    const LoadedServer* Find(const std::string& path) const
    {
        const auto found = loaded_.find(path);
        return found == loaded_.end() ? nullptr : found->second.get();
    }

    // A library that cannot be loaded is reported on standard error, as the platform's loader
    // would record it, since the caller only learns a result code.
    HRESULT Load(const std::string& path, const LoadedServer*& server)
    {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "%s cannot be loaded: %s\n", path.c_str(), dlerror());
            return kModuleNotFound;
        }
        const auto getClassObject =
            reinterpret_cast<GetClassObjectEntry>(dlsym(handle, "DllGetClassObject"));
        const auto canUnloadNow =
            reinterpret_cast<CanUnloadNowEntry>(dlsym(handle, "DllCanUnloadNow"));
        if (!getClassObject) {
            std::fprintf(stderr, "%s serves no class: it has no DllGetClassObject\n", path.c_str());
            dlclose(handle);
            return CO_E_ERRORINDLL;
        }
        auto loaded = std::make_unique<LoadedServer>(handle, getClassObject, canUnloadNow);
        server = loaded_.emplace(path, std::move(loaded)).first->second.get();
        return S_OK;
    }

    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<LoadedServer>> loaded_;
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
        return kModuleNotFound;
    return Servers().GetClassObject(*folder + "/" + library, clsid, riid, object);
}

void FreeUnusedServers()
{
    Servers().FreeUnused();
}

} // namespace standin::internal

void CoFreeUnusedLibraries()
{
    standin::internal::FreeUnusedServers();
}
