#include "vodizod/jscore.h"

const IID IID_IJSExtentionObject = {
    0x42710844, 0x66D0, 0x463E, {0x93, 0xF0, 0xC1, 0xC2, 0x82, 0xFD, 0x98, 0x6D}};
const IID IID_IJSONValue = {
    0x4770436A, 0x5E29, 0x4909, {0x8F, 0x38, 0xD8, 0xDB, 0x0B, 0xBB, 0x95, 0x0E}};

namespace vodizod {

namespace {
// Set and read on the host thread only, like every engine call.
IZEBJSCore *g_core = nullptr;
} // namespace

IZEBJSCore *GetZEBJSCore()
{
    return g_core;
}

void setZEBJSCore(IZEBJSCore *core)
{
    g_core = core;
}

} // namespace vodizod
