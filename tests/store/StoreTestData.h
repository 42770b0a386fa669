#pragma once
// What the store tests and their helper process agree on: the project, the key material and the
// document of each version.
#include <QByteArray>
#include <QtGlobal>

namespace storetest {

constexpr int kProject = 60;
inline QByteArray fileKey()
{
    return QByteArrayLiteral("K3y0fThe5tore!16");
}
inline QByteArray fileIv()
{
    return QByteArrayLiteral("1v0fThe5tore!!16");
}

// A document whose bytes and length (1 byte to about 2 MiB) follow from its version alone.
inline QByteArray documentOfVersion(qint64 version)
{
    const int size = 1 + static_cast<int>((version * 7919 * 131) % (2 << 20));
    QByteArray document(size, '\0');
    quint32 state = static_cast<quint32>(version) * 2654435761u + 1;
    for (char &byte : document) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return document;
}

} // namespace storetest
