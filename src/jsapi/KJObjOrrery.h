#pragma once
// The module's extension object: the process-wide object the host's script engine shows its
// pages. Its data methods run on the script handle; its event methods on the engine's event
// center.
#include "jsapi/KJCExtendJsEventObj.h"

#include <KPallexExport.h>

class KJObjOrrery : public KJCExtendJsEventObj<KJObjOrrery>
{
public:
    // The object, made on first use with the module's own reference.
    static KJObjOrrery *instance();
    // The factory the host takes from GetExtensionJsApiObj: every call gives the host one more
    // reference and registers the object with the engine's class registry.
    static HRESULT createJsApiObject(std::intptr_t a0, std::intptr_t a1);
    // The four data methods, then the four event methods.
    static void addMembers(IJSClassRegistry *registry, JsMemberList &list);

    void onFirstUse() override;

private:
    KJObjOrrery() = default;
};

extern "C" KPALLEX_EXPORT JsExtensionFactory GetExtensionJsApiObj();
