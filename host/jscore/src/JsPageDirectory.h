#pragma once
// The open pages by number, for what calls into them later: event listeners and callbacks.
#include <cstdint>

class JsPage;

class JsPageDirectory
{
public:
    // Null once the page has closed: page numbers are never given out again.
    virtual JsPage *pageByNumber(std::int32_t number) const = 0;

protected:
    ~JsPageDirectory() = default;
};
