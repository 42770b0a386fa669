#include "platform/OleAuto.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The byte length word sits directly before the first character.
std::uint32_t *lengthWord(BSTR text)
{
    return reinterpret_cast<std::uint32_t *>(text) - 1;
}

} // namespace

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

bool operator==(const GUID &a, const GUID &b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

BSTR SysAllocStringLen(const OLECHAR *text, std::uint32_t length)
{
    // The byte length must fit its 32-bit word, with room for the word and the NUL.
    constexpr std::uint32_t maxLength =
        (std::numeric_limits<std::uint32_t>::max() - sizeof(std::uint32_t) - sizeof(OLECHAR)) /
        sizeof(OLECHAR);
    if (length > maxLength)
        return nullptr;
    const std::size_t bytes = std::size_t(length) * sizeof(OLECHAR);
    void *block = std::malloc(sizeof(std::uint32_t) + bytes + sizeof(OLECHAR));
    if (!block)
        return nullptr;
    auto *word = static_cast<std::uint32_t *>(block);
    *word = static_cast<std::uint32_t>(bytes);
    BSTR result = reinterpret_cast<BSTR>(word + 1);
    if (text)
        std::memcpy(result, text, bytes);
    else
        std::memset(result, 0, bytes);
    result[length] = 0;
    return result;
}

BSTR SysAllocString(const OLECHAR *text)
{
    if (!text)
        return nullptr;
    std::size_t length = 0;
    while (text[length])
        ++length;
    if (length > std::numeric_limits<std::uint32_t>::max())
        return nullptr;
    return SysAllocStringLen(text, static_cast<std::uint32_t>(length));
}

void SysFreeString(BSTR text)
{
    if (text)
        std::free(lengthWord(text));
}

std::uint32_t SysStringLen(BSTR text)
{
    return text ? *lengthWord(text) / sizeof(OLECHAR) : 0;
}
