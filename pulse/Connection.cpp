#include "Connection.h"

#include "ServerWatch.h"
#include "SessionWatch.h"

#include <pulse/rtclock.h>

#include <pthread.h>

#include <utility>

namespace pulse {

namespace {

bool Failed(pa_context_state_t state)
{
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

// A wake-up of the loop's waiters at a given time, so that no wait outlasts its bound.
class Alarm {
public:
    Alarm(pa_threaded_mainloop* loop, pa_context* context, pa_usec_t after)
        : api_(pa_threaded_mainloop_get_api(loop)),
          event_(pa_context_rttime_new(context, pa_rtclock_now() + after, &Ring, loop))
    {
    }
    Alarm(const Alarm&) = delete;
    Alarm& operator=(const Alarm&) = delete;
    ~Alarm()
    {
        if (event_)
            api_->time_free(event_);
    }

private:
    static void Ring(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* loop)
    {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }

    pa_mainloop_api* const api_;
    pa_time_event* const event_;
};

pa_usec_t Microseconds(std::chrono::steady_clock::duration duration)
{
    const auto count = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    return count > 0 ? static_cast<pa_usec_t>(count) : 0;
}

void OnStreamListed(pa_context*, const pa_sink_input_info* info, int eol, void* watch)
{
    if (eol == 0 && info)
        static_cast<SessionWatch*>(watch)->Learn(*info);
}

} // namespace

Connection::Lock::Lock(const Connection& connection)
    : loop_(connection.loop_),
      deadline_(std::chrono::steady_clock::now() + connection.options_.timeout)
{
    pa_threaded_mainloop_lock(loop_);
}

Connection::Lock::~Lock()
{
    pa_threaded_mainloop_unlock(loop_);
}

Connection::Connection(ServiceOptions options, std::shared_ptr<comserver::LiveObjects> account)
    : options_(std::move(options)), account_(std::move(account)), notifier_(account_),
      watch_(std::make_unique<ServerWatch>(model_, notifier_, endpoints_)),
      streams_(std::make_unique<SessionWatch>(
          notifier_, sessions_,
          [model = &model_](std::uint32_t sink) { return model->NameOf(sink); }))
{
}

HRESULT Connection::Open(const ServiceOptions& options,
                         std::shared_ptr<comserver::LiveObjects> account,
                         std::shared_ptr<Connection>& connection)
{
    std::shared_ptr<Connection> opened(new Connection(options, std::move(account)));
    const HRESULT result = opened->Connect();
    if (FAILED(result))
        return result;
    connection = std::move(opened);
    return S_OK;
}

HRESULT Connection::Connect()
{
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return E_OUTOFMEMORY;
    // Named, so that a profile or top tells the service's threads from the window's.
    pa_threaded_mainloop_set_name(loop_, "pulse-loop");
    notifier_.Post([] { pthread_setname_np(pthread_self(), "pulse-notify"); });
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), options_.clientName.c_str());
    if (!context_)
        return E_OUTOFMEMORY;
    pa_context_set_state_callback(context_, &OnStateChanged, this);
    pa_context_set_subscribe_callback(context_, &OnSubscriptionEvent, this);
    // Never start a server of our own: the one the user runs is the one to show.
    const char* server = options_.server.empty() ? nullptr : options_.server.c_str();
    if (pa_context_connect(context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0) {
        lost_.store(true, std::memory_order_release);
        return kServiceNotRunning;
    }
    const Lock lock(*this);
    if (const HRESULT result =
            WaitUntil(lock, [this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; });
        FAILED(result))
        return result;
    // Sent together, answered in this order: events about anything the lists show come after
    // them.
    const auto events = static_cast<pa_subscription_mask_t>(
        PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SERVER);
    return AwaitAll(
        lock, {pa_context_subscribe(context_, events, nullptr, nullptr),
               watch_->ListSinks(context_), watch_->ReadServer(context_),
               pa_context_get_sink_input_info_list(context_, &OnStreamListed, streams_.get())});
}

HRESULT Connection::WaitUntil(const Lock& lock, const std::function<bool()>& done)
{
    const auto deadline = lock.Deadline();
    const Alarm alarm(loop_, context_, Microseconds(deadline - std::chrono::steady_clock::now()));
    for (;;) {
        if (Lost())
            return kServiceNotRunning;
        if (done())
            return S_OK;
        if (std::chrono::steady_clock::now() >= deadline) {
            GiveUp(lock);
            return kServiceNotRunning;
        }
        pa_threaded_mainloop_wait(loop_);
    }
}

HRESULT Connection::Await(const Lock& lock, pa_operation* operation)
{
    if (!operation)
        return kServiceNotRunning;
    pa_operation_set_state_callback(
        operation, [](pa_operation*, void* self) { static_cast<Connection*>(self)->WakeWaiters(); },
        this);
    const HRESULT result = WaitUntil(
        lock, [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    if (FAILED(result))
        pa_operation_cancel(operation);
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return FAILED(result) || done ? result : kServiceNotRunning;
}

HRESULT Connection::AwaitAll(const Lock& lock, std::initializer_list<pa_operation*> operations)
{
    HRESULT result = S_OK;
    for (pa_operation* operation : operations) {
        const HRESULT awaited = Await(lock, operation);
        if (SUCCEEDED(result))
            result = awaited;
    }
    return result;
}

void Connection::GiveUp(const Lock&)
{
    // Disconnecting runs the state callback at once, which reports the loss.
    if (pa_context_get_state(context_) != PA_CONTEXT_TERMINATED)
        pa_context_disconnect(context_);
    lost_.store(true, std::memory_order_release);
}

void Connection::WakeWaiters() const
{
    pa_threaded_mainloop_signal(loop_, 0);
}

void Connection::OnStateChanged(pa_context* context, void* self)
{
    auto& connection = *static_cast<Connection*>(self);
    if (Failed(pa_context_get_state(context)) &&
        !connection.lost_.exchange(true, std::memory_order_acq_rel))
        connection.OnLost();
    connection.WakeWaiters();
}

void Connection::OnSubscriptionEvent(pa_context* context, pa_subscription_event_type_t type,
                                     std::uint32_t index, void* self)
{
    auto& connection = *static_cast<Connection*>(self);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK)
        connection.watch_->OnSinkEvent(context, type, index);
    else if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT)
        connection.streams_->OnStreamEvent(context, type, index);
    else if (facility == PA_SUBSCRIPTION_EVENT_SERVER)
        connection.watch_->OnServerEvent(context);
}

// The sessions are told the server went away; then every registration is let go, on the
// notification thread, after the reports queued before. The task holds them alone: were the
// loop's thread left holding them too, whichever let go last would release the callbacks, and a
// callback that lets the connection's last holders go would end the connection on the loop's
// own thread, which libpulse cannot stop from inside.
void Connection::OnLost()
{
    auto sessions = std::make_shared<std::vector<comserver::Registrations<IAudioSessionEvents>>>(
        sessions_->callbacks.Close());
    auto endpoints =
        std::make_shared<std::vector<comserver::Registrations<IAudioEndpointVolumeCallback>>>(
            endpoints_->Close());
    notifier_.Post([sessions = std::move(sessions), endpoints = std::move(endpoints)] {
        for (const auto& callbacks : *sessions)
            for (const auto& callback : callbacks)
                callback->OnSessionDisconnected(DisconnectReasonServerShutdown);
    });
}

// Our own end is no loss of the server: nobody is told, the registrations just go.
void Connection::Shutdown()
{
    if (!loop_ || stopped_)
        return;
    stopped_ = true;
    if (!lost_.exchange(true, std::memory_order_acq_rel) && context_) {
        const Lock lock(*this);
        pa_context_disconnect(context_);
    }
    pa_threaded_mainloop_stop(loop_);
    sessions_->callbacks.Close();
    endpoints_->Close();
}

Connection::~Connection()
{
    Shutdown();
    if (context_)
        pa_context_unref(context_);
    if (loop_)
        pa_threaded_mainloop_free(loop_);
    notifier_.Stop();
}

} // namespace pulse
