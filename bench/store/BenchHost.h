#pragma once
// A host of its own for the benchmarks: the data folder, the lock folder and the settings live
// in a temporary folder, set up before the module first reads its environment.
#include <QByteArray>
#include <QString>

namespace storebench {

// The temporary folder; created on first use.
const QString &hostRoot();

} // namespace storebench
