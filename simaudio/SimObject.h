// The COM object base of everything the simulated service hands out: the service's state kept
// alive, and a place on the service's list of live objects.
#pragma once

#include "ComObject.h"
#include "SimCore.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace simaudio {

using comserver::MakeObject;

template <class Interface> class SimObject : public comserver::ComObject<Interface> {
protected:
    // `device` names the object on the live list, e.g. "IMMDevice[1]".
    SimObject(std::shared_ptr<ServiceCore> core, const IID& iid, const char* interfaceName,
              std::optional<std::uint32_t> device)
        : comserver::ComObject<Interface>(iid, core->SharedObjects(),
                                          LiveName(interfaceName, device)),
          core_(std::move(core))
    {
    }

    ServiceCore& Core() const { return *core_; }
    const std::shared_ptr<ServiceCore>& SharedCore() const { return core_; }

private:
    static std::string LiveName(const char* interfaceName, std::optional<std::uint32_t> device)
    {
        std::string name = interfaceName;
        if (device)
            name.append("[").append(std::to_string(*device)).append("]");
        return name;
    }

    const std::shared_ptr<ServiceCore> core_;
};

} // namespace simaudio
