#include "PulseAudioService.h"

#include "EnumeratorFactory.h"
#include "ServerLink.h"

namespace pulse {

namespace {

ConnectionOptions ConnectionOptionsOf(const ServiceOptions& options)
{
    return {options.server, options.clientName, options.timeout,
            std::make_shared<comserver::LiveObjects>()};
}

} // namespace

AudioService::AudioService(ServiceOptions options)
    : link_(std::make_shared<ServerLink>(ConnectionOptionsOf(options))),
      registration_(CLSID_MMDeviceEnumerator, MakeEnumeratorFactory(link_))
{
}

AudioService::~AudioService()
{
    registration_.Revoke();
    link_->Shutdown();
}

std::size_t AudioService::LiveObjects() const
{
    return link_->Account().Count();
}

std::vector<std::string> AudioService::LiveObjectNames() const
{
    return link_->Account().Names();
}

std::size_t AudioService::Registrations() const
{
    return link_->Registrations();
}

} // namespace pulse
