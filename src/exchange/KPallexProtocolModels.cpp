#include "KPallexProtocolModels.h"

#include "KPallexJsonModels.h"
#include "KPallexProtobufModels.h"
#include "KPallexResolveData.h"
#include "store/KPallexDataImpl.h"

void VersionResponse::resolveContent(const QList<qint64> &ids, KPallexDataImpl *root,
                                     KPallexError *error)
{
    if (!root || !error)
        return;
    const QList<QSharedPointer<GroupItem>> items = groups(error);
    if (error->hasError())
        return;
    const KPallexIdSet idSet(ids.cbegin(), ids.cend());
    KPallexResolveData::resolveArrayData(items, idSet, root, error);
}

QSharedPointer<VersionResponse> createVersionResponse(int mode)
{
    switch (mode) {
    case ProtocolMode::Json:
        return QSharedPointer<JsonVersionResponse>::create();
    case ProtocolMode::Protobuf:
        return QSharedPointer<ProtobufVersionResponse>::create();
    default:
        return {};
    }
}

QSharedPointer<IdsRequest> createIdsRequest(int mode)
{
    switch (mode) {
    case ProtocolMode::Json:
        return QSharedPointer<JsonIdsRequest>::create();
    case ProtocolMode::Protobuf:
        return QSharedPointer<ProtobufIdsRequest>::create();
    default:
        return {};
    }
}

QSharedPointer<IdsResponse> createIdsResponse(int mode)
{
    switch (mode) {
    case ProtocolMode::Json:
        return QSharedPointer<JsonIdsResponse>::create();
    case ProtocolMode::Protobuf:
        return QSharedPointer<ProtobufIdsResponse>::create();
    default:
        return {};
    }
}

QSharedPointer<LangVersionResponse> createLangVersionResponse()
{
    return QSharedPointer<ProtobufLangVersionResponse>::create();
}

QSharedPointer<I18nData> createI18nData(int)
{
    return QSharedPointer<ProtobufI18nData>::create();
}
