#include <propidl.h>

#include <optional>

namespace {

bool HoldsPlainValue(VARTYPE type)
{
    switch (type) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
        return true;
    default:
        return false;
    }
}

// The task-memory block a value owns (null for a plain value); nothing for a type whose storage
// is unknown here (BSTR has no allocator in the stand-in), which PropVariantClear then refuses
// like any unknown type.
std::optional<void*> OwnedBlock(const PROPVARIANT& value)
{
    switch (value.vt) {
    case VT_LPSTR:
        return value.pszVal;
    case VT_LPWSTR:
        return value.pwszVal;
    case VT_CLSID:
        return value.puuid;
    case VT_BLOB:
        return value.blob.pBlobData;
    default:
        return HoldsPlainValue(value.vt) ? std::optional<void*>(nullptr) : std::nullopt;
    }
}

} // namespace

HRESULT PropVariantClear(PROPVARIANT* value)
{
    if (value == nullptr)
        return S_OK;
    const auto block = OwnedBlock(*value);
    if (!block)
        return DISP_E_BADVARTYPE;
    CoTaskMemFree(*block);
    PropVariantInit(value);
    return S_OK;
}
