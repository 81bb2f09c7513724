// IPropertyStore of a sink, opened for reading: its friendly name as it was when it was opened.
#include "PulseObjects.h"
#include "WideText.h"

#include "PropSys2.h"

namespace pulse {

namespace {

// GetValue answers from the held string and not from the model, so it still succeeds after the
// sink has gone; only a lost connection makes it fail.
class PropertyStore final : public PulseObject<IPropertyStore> {
public:
    PropertyStore(ConnectionPtr connection, const std::string& sink,
                  std::shared_ptr<const std::u16string> friendlyName)
        : PulseObject(std::move(connection), IID_IPropertyStore, "IPropertyStore", sink),
          friendlyName_(std::move(friendlyName))
    {
    }

    // A key the sink does not have reads as VT_EMPTY, as on the platform.
    HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override
    {
        if (!value)
            return E_POINTER;
        // Done before anything can fail, so that on each later return the caller has a valid
        // PROPVARIANT to clear.
        PropVariantInit(value);
        if (const HRESULT result = Available(); FAILED(result))
            return result;
        if (!IsEqualPropertyKey(key, PKEY_Device_FriendlyName))
            return S_OK;
        // The caller gets its own copy in task memory, because PropVariantClear releases a
        // VT_LPWSTR string with CoTaskMemFree.
        value->pwszVal = comserver::CopyToTaskMemory(*friendlyName_);
        if (!value->pwszVal)
            return E_OUTOFMEMORY;
        // The type is set only once the copy exists; when memory runs out the value stays
        // VT_EMPTY.
        value->vt = VT_LPWSTR;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetCount(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAt(DWORD, PROPERTYKEY*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, REFPROPVARIANT) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit() override { return E_NOTIMPL; }

private:
    // Shared and never changed here, so it is read without a lock. It must not be null, as
    // GetValue dereferences it unchecked.
    const std::shared_ptr<const std::u16string> friendlyName_;
};

} // namespace

ComRef<IPropertyStore> MakePropertyStore(ConnectionPtr connection, const std::string& sink,
                                         std::shared_ptr<const std::u16string> friendlyName)
{
    return comserver::MakeObject<PropertyStore>(std::move(connection), sink,
                                                std::move(friendlyName));
}

} // namespace pulse
