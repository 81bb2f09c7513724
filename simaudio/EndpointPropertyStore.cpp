// IPropertyStore of a simulated device: the friendly name, read-only.
#include "EndpointObjects.h"
#include "SimObject.h"
#include "WideText.h"

#include <type_traits>

namespace simaudio {

using comserver::CopyToTaskMemory;

namespace {

// STG_E_ACCESSDENIED: the store was opened for reading.
constexpr HRESULT kStoreAccessDenied = static_cast<HRESULT>(0x80030005u);

// Fills an empty value; false when the text does not fit in task memory.
bool FillFriendlyName(const FriendlyName& name, PROPVARIANT& value)
{
    // The generic lambda is compiled once for each alternative of the variant. A missing name
    // matches neither branch, so the value stays VT_EMPTY and the call still counts as a success.
    return std::visit(
        [&value](const auto& content) {
            using Content = std::decay_t<decltype(content)>;
            if constexpr (std::is_same_v<Content, std::u16string>) {
                value.pwszVal = CopyToTaskMemory(content);
                // The type tag is set only after the copy has succeeded. On failure the value
                // therefore still reads as VT_EMPTY, and clearing it is harmless.
                if (!value.pwszVal)
                    return false;
                value.vt = VT_LPWSTR;
            } else if constexpr (std::is_same_v<Content, std::uint32_t>) {
                // A name can be a number instead of text. It then arrives as VT_UI4, so a client
                // has to look at vt before it uses pwszVal.
                value.ulVal = content;
                value.vt = VT_UI4;
            }
            return true;
        },
        name);
}

// Presents a store of at most one property. GetCount, GetAt and GetValue all look at the device's
// current friendly name, so a change to it shows in a store that is already open.
class EndpointPropertyStore final : public SimObject<IPropertyStore> {
public:
    EndpointPropertyStore(CorePtr core, std::uint32_t device)
        : SimObject(std::move(core), IID_IPropertyStore, "IPropertyStore", device), device_(device)
    {
    }

    HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override
    {
        if (!count)
            return E_POINTER;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        *count = HasName() ? 1 : 0;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetAt(DWORD index, PROPERTYKEY* key) override
    {
        if (!key)
            return E_POINTER;
        if (const HRESULT result = Core().Available(); FAILED(result))
            return result;
        // Agrees with GetCount: index 0 is valid only while the device has a name, and no other
        // index ever is.
        if (index != 0 || !HasName())
            return E_INVALIDARG;
        *key = PKEY_Device_FriendlyName;
        return S_OK;
    }

    // A key the device does not have reads as VT_EMPTY, as on the platform.
    HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override
    {
        const HRESULT result = Core().Enter(Call::GetValue, device_);
        if (!value)
            return E_POINTER;
        // Done before the result is tested, so the caller can clear the value even after a
        // failure. It does not release what the value held before; the caller must pass one that
        // owns nothing.
        PropVariantInit(value);
        if (FAILED(result))
            return result;
        if (!IsEqualPropertyKey(key, PKEY_Device_FriendlyName))
            return result;
        return FillFriendlyName(Core().Device(device_).friendlyName, *value) ? result
                                                                             : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, REFPROPVARIANT) override
    {
        // Refused without asking the core, so the answer is the same whether or not the service is
        // available.
        return kStoreAccessDenied;
    }
    HRESULT STDMETHODCALLTYPE Commit() override { return kStoreAccessDenied; }

private:
    bool HasName() const
    {
        // Only the empty alternative means that there is no name. An empty string or the number 0
        // counts as one.
        return !std::holds_alternative<std::monostate>(Core().Device(device_).friendlyName);
    }

    const std::uint32_t device_;
};

} // namespace

ComRef<IPropertyStore> MakeEndpointPropertyStore(CorePtr core, std::uint32_t device)
{
    return MakeObject<EndpointPropertyStore>(std::move(core), device);
}

} // namespace simaudio
