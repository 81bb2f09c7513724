// One connection to the sound server through libpulse's threaded main loop. Requests come from
// any thread but the loop's own, and none waits longer than the connection's bound: a server
// that does not answer in time counts as gone. Once the server is gone, the connection stays
// down and every request answers kServiceNotRunning.
#pragma once

#include "CallbackRegistry.h"
#include "CollectionCache.h"
#include "LiveObjects.h"
#include "Notifier.h"
#include "AudioResults.h"
#include "ServerModel.h"
#include "ServiceOptions.h"

#include <pulse/pulseaudio.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace pulse {

using comserver::kDeviceInvalidated;
using comserver::kElementNotFound;
using comserver::kServiceNotRunning;
using comserver::kUnsupportedFormat;

class ServerWatch;
class SessionWatch;

class Connection {
public:
    // Connects, subscribes to the server's sink, sink-input and server events, and learns every
    // sink, the default sink and the streams this process plays, all within the bound. S_OK, or
    // kServiceNotRunning when the server cannot be reached or does not answer in time. The
    // objects made on the connection are accounted for in `account`.
    static HRESULT Open(const ServiceOptions& options,
                        std::shared_ptr<comserver::LiveObjects> account,
                        std::shared_ptr<Connection>& connection);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Ends the connection at once: requests then fail, registered callbacks are released and
    // the loop's thread ends. Call from one thread, never from a callback of the loop.
    void Shutdown();
    bool Lost() const { return lost_.load(std::memory_order_acquire); }

    const std::shared_ptr<comserver::LiveObjects>& Account() const { return account_; }
    comserver::Notifier& Notifier() { return notifier_; }
    // The callbacks registered with each sink's volume and with each default session.
    const std::shared_ptr<EndpointRegistry>& Endpoints() const { return endpoints_; }
    const std::shared_ptr<SessionRegistry>& Sessions() const { return sessions_; }
    // The server as the connection knows it, kept current by the subscription; read from any
    // thread, no lock needed.
    const ServerModel& Model() const { return model_; }
    CollectionCache& Collections() { return collections_; }

    // The loop's lock, which every use of the context below needs, and the bound of one call:
    // every wait while it is held ends by the same deadline. Recursive, but never to be taken
    // on the loop's own thread, where libpulse's callbacks already hold it.
    class Lock {
    public:
        explicit Lock(const Connection& connection);
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock();

        std::chrono::steady_clock::time_point Deadline() const { return deadline_; }

    private:
        pa_threaded_mainloop* const loop_;
        const std::chrono::steady_clock::time_point deadline_;
    };

    pa_context* Context(const Lock&) const { return context_; }
    // What keeps the model current, and the streams this process plays; used under the lock
    // only.
    ServerWatch& Watch(const Lock&) const { return *watch_; }
    SessionWatch& Streams(const Lock&) const { return *streams_; }
    // Waits, holding `lock`, until the operation is done, the server is gone or the lock's
    // deadline has passed; a server that did not answer in time is given up. Takes over the
    // operation; nullptr (the request could not be sent) answers kServiceNotRunning.
    HRESULT Await(const Lock& lock, pa_operation* operation);
    // The same for operations sent together: each is awaited and let go, in order; the first
    // failure is the result.
    HRESULT AwaitAll(const Lock& lock, std::initializer_list<pa_operation*> operations);
    // The same for anything else the server brings about: `done` is tested whenever the loop
    // wakes the waiters, which whatever makes it true must do (WakeWaiters).
    HRESULT WaitUntil(const Lock& lock, const std::function<bool()>& done);
    // From the loop's callbacks.
    void WakeWaiters() const;

private:
    Connection(ServiceOptions options, std::shared_ptr<comserver::LiveObjects> account);

    HRESULT Connect();
    // Under the lock: marks the connection lost and lets every waiter see it.
    void GiveUp(const Lock& lock);
    void OnLost();

    static void OnStateChanged(pa_context* context, void* self);
    static void OnSubscriptionEvent(pa_context* context, pa_subscription_event_type_t type,
                                    std::uint32_t index, void* self);

    const ServiceOptions options_;
    const std::shared_ptr<comserver::LiveObjects> account_;
    std::atomic<bool> lost_{false};
    // Reports reach their callbacks here, outside every lock. The reports on their way hold
    // the registries themselves, so this may go last.
    comserver::Notifier notifier_;
    const std::shared_ptr<EndpointRegistry> endpoints_ = std::make_shared<EndpointRegistry>();
    const std::shared_ptr<SessionRegistry> sessions_ = std::make_shared<SessionRegistry>();
    ServerModel model_;
    CollectionCache collections_;
    std::unique_ptr<ServerWatch> watch_;
    std::unique_ptr<SessionWatch> streams_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool stopped_ = false; // Shutdown has run
};

} // namespace pulse
