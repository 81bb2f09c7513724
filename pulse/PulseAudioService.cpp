/*
 * Ties the class object's registration to one server link, which the class factory shares and
 * which also supplies the counts of what is still held.
 */
#include "PulseAudioService.h"

#include "EnumeratorFactory.h"
#include "ServerLink.h"

#include <utility>

namespace pulse {

AudioService::AudioService(ServiceOptions options)
    : link_(std::make_shared<ServerLink>(std::move(options),
                                         std::make_shared<comserver::LiveObjects>())),
      registration_(CLSID_MMDeviceEnumerator, MakeEnumeratorFactory(link_))
{
}

AudioService::~AudioService()
{
    // Revoked first, so that COM stops handing out the factory before its link shuts down.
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
