#include "platform/OleAuto.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr std::uint16_t FADF_HAVEVARTYPE = 0x0080;
constexpr std::uint16_t FADF_BSTR = 0x0100;
constexpr std::uint16_t FADF_UNKNOWN = 0x0200;
constexpr std::uint16_t FADF_VARIANT = 0x0800;

// The element type is kept before the descriptor, where Windows keeps it.
struct ArrayBlock
{
    VARTYPE vartype;
    SAFEARRAY array;
};

ArrayBlock *blockOf(SAFEARRAY *array)
{
    return reinterpret_cast<ArrayBlock *>(reinterpret_cast<char *>(array) -
                                          offsetof(ArrayBlock, array));
}

std::uint32_t elementSize(VARTYPE type)
{
    switch (type) {
    case VT_VARIANT:
        return sizeof(VARIANT);
    case VT_BSTR:
        return sizeof(BSTR);
    case VT_UNKNOWN:
        return sizeof(IUnknown *);
    case VT_I4:
        return sizeof(std::int32_t);
    case VT_I8:
        return sizeof(std::int64_t);
    case VT_R8:
        return sizeof(double);
    case VT_BOOL:
        return sizeof(VARIANT_BOOL);
    default:
        return 0;
    }
}

std::uint16_t featuresOf(VARTYPE type)
{
    switch (type) {
    case VT_VARIANT:
        return FADF_HAVEVARTYPE | FADF_VARIANT;
    case VT_BSTR:
        return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_UNKNOWN:
        return FADF_HAVEVARTYPE | FADF_UNKNOWN;
    default:
        return FADF_HAVEVARTYPE;
    }
}

void releaseElements(SAFEARRAY *array, VARTYPE type)
{
    const std::uint32_t count = array->rgsabound[0].cElements;
    switch (type) {
    case VT_VARIANT:
        for (std::uint32_t i = 0; i < count; ++i)
            VariantClear(static_cast<VARIANT *>(array->pvData) + i);
        break;
    case VT_BSTR:
        for (std::uint32_t i = 0; i < count; ++i)
            SysFreeString(static_cast<BSTR *>(array->pvData)[i]);
        break;
    case VT_UNKNOWN:
        for (std::uint32_t i = 0; i < count; ++i) {
            if (IUnknown *object = static_cast<IUnknown **>(array->pvData)[i])
                object->Release();
        }
        break;
    default:
        break;
    }
}

// Fills a zeroed target array with copies of the source's elements.
HRESULT copyElements(SAFEARRAY *source, SAFEARRAY *target, VARTYPE type)
{
    const std::uint32_t count = source->rgsabound[0].cElements;
    switch (type) {
    case VT_VARIANT:
        for (std::uint32_t i = 0; i < count; ++i) {
            const HRESULT status = VariantCopy(static_cast<VARIANT *>(target->pvData) + i,
                                               static_cast<VARIANT *>(source->pvData) + i);
            if (status != S_OK)
                return status;
        }
        return S_OK;
    case VT_BSTR:
        for (std::uint32_t i = 0; i < count; ++i) {
            BSTR text = static_cast<BSTR *>(source->pvData)[i];
            if (!text)
                continue;
            BSTR copy = SysAllocStringLen(text, SysStringLen(text));
            if (!copy)
                return E_OUTOFMEMORY;
            static_cast<BSTR *>(target->pvData)[i] = copy;
        }
        return S_OK;
    case VT_UNKNOWN:
        for (std::uint32_t i = 0; i < count; ++i) {
            IUnknown *object = static_cast<IUnknown **>(source->pvData)[i];
            if (object)
                object->AddRef();
            static_cast<IUnknown **>(target->pvData)[i] = object;
        }
        return S_OK;
    default:
        if (count)
            std::memcpy(target->pvData, source->pvData, std::size_t(count) * source->cbElements);
        return S_OK;
    }
}

} // namespace

SAFEARRAY *SafeArrayCreateVector(VARTYPE type, std::int32_t lowerBound, std::uint32_t count)
{
    const std::uint32_t size = elementSize(type);
    if (!size)
        return nullptr;
    // The data's byte size must fit 32 bits, as Windows' element count times size does.
    if (std::uint64_t(count) * size > std::numeric_limits<std::uint32_t>::max())
        return nullptr;
    auto *block = static_cast<ArrayBlock *>(std::calloc(1, sizeof(ArrayBlock)));
    if (!block)
        return nullptr;
    // One element's room keeps an empty array's data non-null.
    void *data = std::calloc(count ? count : 1, size);
    if (!data) {
        std::free(block);
        return nullptr;
    }
    block->vartype = type;
    SAFEARRAY *array = &block->array;
    array->cDims = 1;
    array->fFeatures = featuresOf(type);
    array->cbElements = size;
    array->cLocks = 0;
    array->pvData = data;
    array->rgsabound[0].cElements = count;
    array->rgsabound[0].lLbound = lowerBound;
    return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY *array)
{
    if (!array)
        return S_OK;
    if (array->cLocks)
        return DISP_E_ARRAYISLOCKED;
    ArrayBlock *block = blockOf(array);
    releaseElements(array, block->vartype);
    std::free(array->pvData);
    std::free(block);
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY *source, SAFEARRAY **copy)
{
    if (!copy)
        return E_INVALIDARG;
    *copy = nullptr;
    if (!source)
        return S_OK;
    const VARTYPE type = blockOf(source)->vartype;
    SAFEARRAY *target =
        SafeArrayCreateVector(type, source->rgsabound[0].lLbound, source->rgsabound[0].cElements);
    if (!target)
        return E_OUTOFMEMORY;
    const HRESULT status = copyElements(source, target, type);
    if (status != S_OK) {
        SafeArrayDestroy(target);
        return status;
    }
    *copy = target;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY *array, void **data)
{
    if (!array || !data)
        return E_INVALIDARG;
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY *array)
{
    if (!array)
        return E_INVALIDARG;
    if (!array->cLocks)
        return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY *array, VARTYPE *type)
{
    if (!array || !type)
        return E_INVALIDARG;
    *type = blockOf(array)->vartype;
    return S_OK;
}
