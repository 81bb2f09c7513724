// The service's way to the server: the connection its enumerators share, opened by the first
// one and anew by the first one after the server was lost.
#pragma once

#include "Connection.h"
#include "LiveObjects.h"

#include <memory>
#include <mutex>

namespace pulse {

class ServerLink {
public:
    // The objects made on its connections are accounted for in `account`.
    ServerLink(ServiceOptions options, std::shared_ptr<comserver::LiveObjects> account);
    ServerLink(const ServerLink&) = delete;
    ServerLink& operator=(const ServerLink&) = delete;

    // The connection, opened when there is none that works; kServiceNotRunning when the server
    // cannot be reached, or after Shutdown.
    HRESULT Connect(std::shared_ptr<Connection>& connection);
    // Ends the connection for good.
    void Shutdown();

    const comserver::LiveObjects& Account() const { return *account_; }
    std::size_t Registrations() const;

private:
    const ServiceOptions options_;
    const std::shared_ptr<comserver::LiveObjects> account_;
    mutable std::mutex mutex_;
    std::shared_ptr<Connection> connection_;
    bool shutDown_ = false;
};

} // namespace pulse
