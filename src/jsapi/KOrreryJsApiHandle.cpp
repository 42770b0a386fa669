#include "jsapi/KOrreryJsApiHandle.h"

KOrreryJsApiHandle::KOrreryJsApiHandle(QObject *parent) : QObject(parent) {}
