/*
 * Hands out one shared connection, opening it on demand and replacing it once it is lost. The
 * mutex guards both the connection and the shutdown flag, which is never cleared again.
 */
#include "ServerLink.h"

#include <utility>

namespace pulse {

ServerLink::ServerLink(ServiceOptions options, std::shared_ptr<comserver::LiveObjects> account)
    : options_(std::move(options)), account_(std::move(account))
{
}

HRESULT ServerLink::Connect(std::shared_ptr<Connection>& connection)
{
    // Held while opening too, so callers arriving together wait and share one connection.
    std::lock_guard lock(mutex_);
    if (shutDown_)
        return kServiceNotRunning;
    if (!connection_ || connection_->Lost()) {
        std::shared_ptr<Connection> opened;
        if (const HRESULT result = Connection::Open(options_, account_, opened); FAILED(result))
            return result;
        connection_ = std::move(opened);
    }
    connection = connection_;
    return S_OK;
}

// The connection may outlive the link in the objects still held; it is ended all the same.
void ServerLink::Shutdown()
{
    std::shared_ptr<Connection> connection;
    {
        // The connection is taken out under the lock but ended outside it, so Connect can
        // meanwhile answer kServiceNotRunning without waiting.
        std::lock_guard lock(mutex_);
        shutDown_ = true;
        connection = std::move(connection_);
    }
    if (connection)
        connection->Shutdown();
}

std::size_t ServerLink::Registrations() const
{
    std::lock_guard lock(mutex_);
    if (!connection_)
        return 0;
    return connection_->Endpoints()->Count() + connection_->Sessions()->callbacks.Count();
}

} // namespace pulse
