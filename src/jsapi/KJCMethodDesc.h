#pragma once
// Method descriptors as the engine reads them: the fixed part directly followed by one
// parameter pointer per parameter.
#include <vodizod/jscore.h>

#include <cstddef>

template <std::uint32_t ParamCount> struct KJCMethodDesc
{
    JsMethodDesc desc;
    JsParamDesc *params[ParamCount];
};

template <> struct KJCMethodDesc<0>
{
    JsMethodDesc desc;
};

static_assert(offsetof(KJCMethodDesc<2>, params) == sizeof(JsMethodDesc),
              "the parameter pointers follow the fixed part directly");

// Adds one method to the member list; the registry's status is not used by any caller.
template <std::uint32_t ParamCount>
void kjcAddMethod(IJSClassRegistry *registry, JsMemberList &list, const char16_t *name,
                  const KJCMethodDesc<ParamCount> &method)
{
    registry->addMember(list, name, 0, &method.desc, jsMethodDescSize(ParamCount));
}
