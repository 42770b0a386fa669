#pragma once
// Turns what the service sends, and what the module stored, into the module's own objects: a
// probe answer into a ProbeResult, an ids answer into a version and an ids list, a configuration
// document into a tree of data nodes with its translations. The documents are read only through
// the protocol models, so the same code serves both protocol modes. Keeps no state; runs on the
// caller's thread and writes only into what it is given.
//
// Every function that returns false leaves an error code in the record (when one is given).
#include "KPallexProtocolModels.h"
#include "KPallexResponseRecords.h"

#include <QSet>

class KPallexData;
class KPallexDataImpl;
class KPallexI18n;

// The ids of an ids answer, for constant-time lookups while a tree is built.
using KPallexIdSet = QSet<qint64>;

class KPallexResolveData
{
public:
    KPallexResolveData() = delete;

    // A probe answer. size: in, the raw body's size; out, the decrypted size when decrypted.
    // head and tail get the first and last 16 bytes of the (decrypted) body for the reports.
    // True for new data (code 0, everything needed for the download present) and for an
    // unchanged configuration (1110). A service error is HttpError with the service's code as
    // detail; a failed decryption DecryptError.
    static bool resolveProbeData(qint64 projectId, const ResponsePayload &payload, ProbeResult &out,
                                 QByteArray &head, QByteArray &tail, qint64 &size,
                                 KPallexError *error, qint64 localLangVersion);
    // A language probe answer: always protobuf, never encrypted. The patch address is optional.
    static bool resolveLangProbeData(const qint64 &projectId, const ResponsePayload &payload,
                                     ProbeResult &out, QByteArray &head, QByteArray &tail,
                                     KPallexError *error);
    // An ids answer. An answer without ids is valid and gives an empty list.
    static bool resolveRequestData(qint64 projectId, const ResponsePayload &payload,
                                   qint64 &version, QList<qint64> &ids, QByteArray &head,
                                   QByteArray &tail, qint64 &size, KPallexError *error);
    // A stored or downloaded configuration document into the tree under root and the
    // translations (from the language pack when one is given in language-pack mode, else from
    // the document). The caller looks at the error: the first failure of either part stays.
    static void resolvePublicData(int mode, const QByteArray &document, const QList<qint64> &ids,
                                  KPallexDataImpl *root, KPallexI18n *translations,
                                  KPallexError *error, const QByteArray &languagePack);

    // The groups in order under parent; the first group that cannot be read ends the walk (the
    // groups added before it stay).
    static void resolveArrayData(const QList<QSharedPointer<GroupItem>> &groups,
                                 const KPallexIdSet &ids, KPallexData *parent, KPallexError *error);
    static bool resolveGroup(GroupItem *item, const KPallexIdSet &ids, KPallexDataImpl *out,
                             KPallexError *error);
    // A module marked is_filtered enters the tree only when ids names it; otherwise skipped is
    // set and out is left untouched.
    static bool resolveModule(ModuleItem *item, bool &skipped, const KPallexIdSet &ids,
                              KPallexData *out, KPallexError *error);
    // The value object's members into out, nested objects depth first.
    static void resolveValue(const ValueItem *item, KPallexValueMap *out);
    // Stops at the first item that leaves an error.
    static void resolveI18nArrayData(const QList<QSharedPointer<I18nItem>> &items,
                                     KPallexI18n *translations, KPallexError *error);
    static bool resolveI18nItem(I18nItem *item, KPallexI18n *translations, KPallexError *error);
};

// The ids request body in the mode's encoding, AES-encrypted under the Latin-1 bytes of the
// project's response key and IV; empty when the mode is unknown or encryption fails.
QByteArray buildIdsRequestBody(int mode, const QVariantMap &filters, const QString &key,
                               const QString &iv);
// Decrypts under the Latin-1 bytes of key and iv; an empty result is DecryptError.
QByteArray decryptWithError(const QByteArray &data, const QString &key, const QString &iv,
                            KPallexError *error);
// Longer than 32 bytes: head and tail are the first and last 16; otherwise head is all of the
// data and tail stays as it was.
void headTail16(const QByteArray &data, QByteArray &head, QByteArray &tail);
