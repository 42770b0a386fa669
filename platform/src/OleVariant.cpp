#include "platform/OleAuto.h"

#include <cstring>

namespace {

bool isArrayType(VARTYPE type)
{
    return type == VT_SAFEARRAY || (type & VT_ARRAY);
}

bool isPlainType(VARTYPE type)
{
    switch (type) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I4:
    case VT_R8:
    case VT_ERROR:
    case VT_BOOL:
    case VT_I8:
        return true;
    default:
        return false;
    }
}

bool isValidType(VARTYPE type)
{
    return isPlainType(type) || type == VT_BSTR || type == VT_UNKNOWN || type == VT_DISPATCH ||
           isArrayType(type) || (type & VT_BYREF);
}

void reset(VARIANT *value)
{
    std::memset(value, 0, sizeof *value);
}

} // namespace

void VariantInit(VARIANT *value)
{
    reset(value);
}

HRESULT VariantClear(VARIANT *value)
{
    if (!value)
        return E_INVALIDARG;
    const VARTYPE type = value->vt;
    if (!isValidType(type))
        return DISP_E_BADVARTYPE;
    if (type & VT_BYREF) {
        // A reference owns nothing.
    } else if (type == VT_BSTR) {
        SysFreeString(value->bstrVal);
    } else if (type == VT_UNKNOWN || type == VT_DISPATCH) {
        if (value->punkVal)
            value->punkVal->Release();
    } else if (isArrayType(type)) {
        const HRESULT status = SafeArrayDestroy(value->parray);
        if (status != S_OK)
            return status;
    }
    reset(value);
    return S_OK;
}

HRESULT VariantCopy(VARIANT *dest, const VARIANT *source)
{
    if (!dest || !source)
        return E_INVALIDARG;
    if (dest == source)
        return S_OK;
    if (!isValidType(source->vt))
        return DISP_E_BADVARTYPE;
    const HRESULT cleared = VariantClear(dest);
    if (cleared != S_OK)
        return cleared;
    VARIANT copy = *source;
    const VARTYPE type = source->vt;
    if (type & VT_BYREF) {
        // The pointer itself is the value.
    } else if (type == VT_BSTR) {
        if (source->bstrVal) {
            copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
            if (!copy.bstrVal)
                return E_OUTOFMEMORY;
        }
    } else if (type == VT_UNKNOWN || type == VT_DISPATCH) {
        if (source->punkVal)
            source->punkVal->AddRef();
    } else if (isArrayType(type)) {
        const HRESULT status = SafeArrayCopy(source->parray, &copy.parray);
        if (status != S_OK)
            return status;
    }
    *dest = copy;
    return S_OK;
}
