#pragma once
// The reference counting and interface answering that every COM-style object of the script API
// shares: the extension object, the JSON objects it hands to pages and the engine's own.
#include <platform/OleAuto.h>

#include <atomic>
#include <cstdint>

// Holds the reference count; the object goes with its last reference.
template <class Interface> class KJCRX_RefCountWarp : public Interface
{
public:
    std::uint32_t AddRef() override { return ++m_refCount; }
    std::uint32_t Release() override
    {
        const std::uint32_t count = --m_refCount;
        if (count == 0)
            onLastRelease();
        return count;
    }
    virtual ~KJCRX_RefCountWarp() = default;

protected:
    virtual void onLastRelease() { delete this; }

private:
    std::atomic<std::uint32_t> m_refCount{1};
};

// Answers IUnknown and the interfaces the object names with itself.
template <class Interface> class KJCUnknownWarp : public KJCRX_RefCountWarp<Interface>
{
public:
    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || answers(iid)) {
            *object = static_cast<Interface *>(this);
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

protected:
    virtual bool answers(REFIID iid) const = 0;
};
