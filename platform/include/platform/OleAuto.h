#pragma once
// The subset of OLE Automation that script values travel in: VARIANT, BSTR, SAFEARRAY and
// IUnknown, with Windows' layouts, so that a Windows build maps every call here to the system's
// own. Both the module and the host's script engine use it; neither owns global state in it,
// so each may link its own copy: BSTRs and arrays made on one side are freed on the other.
#include <cstddef>
#include <cstdint>

using HRESULT = std::int32_t;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using OLECHAR = char16_t;
// UTF-16 text preceded by its 32-bit length in bytes and followed by a NUL; the pointer names
// the first character.
using BSTR = OLECHAR *;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000A);
constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000D);

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE
{
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_I8 = 20,
    VT_SAFEARRAY = 27,
    VT_LPWSTR = 31,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct GUID
{
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using REFIID = const IID &;

bool operator==(const GUID &a, const GUID &b);
inline bool operator!=(const GUID &a, const GUID &b)
{
    return !(a == b);
}

// {00000000-0000-0000-C000-000000000046}
extern const IID IID_IUnknown;

struct IUnknown
{
    virtual HRESULT QueryInterface(REFIID iid, void **object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// Only what a VT_DISPATCH value needs to be held and released; no late binding.
struct IDispatch : IUnknown
{
protected:
    ~IDispatch() = default;
};

struct SAFEARRAYBOUND
{
    std::uint32_t cElements;
    std::int32_t lLbound;
};

struct SAFEARRAY
{
    std::uint16_t cDims;
    std::uint16_t fFeatures;
    std::uint32_t cbElements;
    std::uint32_t cLocks;
    void *pvData;
    SAFEARRAYBOUND rgsabound[1];
};

struct VARIANT
{
    VARTYPE vt;
    std::uint16_t wReserved1;
    std::uint16_t wReserved2;
    std::uint16_t wReserved3;
    union {
        std::int64_t llVal;
        std::int32_t lVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        HRESULT scode;
        BSTR bstrVal;
        IUnknown *punkVal;
        IDispatch *pdispVal;
        SAFEARRAY *parray;
        VARIANT *pvarVal;
        void *byref;
        // The 16 value bytes, for the host's own types.
        std::uint8_t bytes[16];
    };
};
static_assert(sizeof(VARIANT) == 24, "VARIANT keeps Windows' 64-bit layout");

BSTR SysAllocStringLen(const OLECHAR *text, std::uint32_t length);
BSTR SysAllocString(const OLECHAR *text);
void SysFreeString(BSTR text);
// In characters, not counting the NUL; 0 for null.
std::uint32_t SysStringLen(BSTR text);

void VariantInit(VARIANT *value);
HRESULT VariantClear(VARIANT *value);
// Clears dest first; strings and arrays are duplicated, interfaces AddRef'd.
HRESULT VariantCopy(VARIANT *dest, const VARIANT *source);
// Flags 0 only. dest may be source (converted in place).
HRESULT VariantChangeType(VARIANT *dest, const VARIANT *source, std::uint16_t flags, VARTYPE type);

// One-dimensional arrays of VT_VARIANT, VT_BSTR, VT_I4, VT_I8, VT_R8, VT_BOOL or VT_UNKNOWN.
SAFEARRAY *SafeArrayCreateVector(VARTYPE type, std::int32_t lowerBound, std::uint32_t count);
HRESULT SafeArrayCopy(SAFEARRAY *source, SAFEARRAY **copy);
HRESULT SafeArrayDestroy(SAFEARRAY *array);
HRESULT SafeArrayAccessData(SAFEARRAY *array, void **data);
HRESULT SafeArrayUnaccessData(SAFEARRAY *array);
HRESULT SafeArrayGetVartype(SAFEARRAY *array, VARTYPE *type);
