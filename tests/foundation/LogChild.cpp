// Logs one line, optionally lays the host marker file into a folder, logs a second line, and
// prints whether the host's log library is mapped into this process.
#include "foundation/KPallexConfig.h"
#include "foundation/KPallexLog.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

bool logLibraryMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.size() >= 15 && line.compare(line.size() - 15, 15, "/libzeblog64.so") == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    const QSharedPointer<QSettings> configStore = KPallexConfig::createSettingsStore();
    KPallexConfig config(configStore);
    config.load();
    logInfo(QStringLiteral("LogChild::main"), QStringLiteral("first line"));
    if (argc > 1) {
        QFile marker(QString::fromLocal8Bit(argv[1]));
        if (!marker.open(QIODevice::WriteOnly))
            return 2;
    }
    logInfo(QStringLiteral("LogChild::main"), QStringLiteral("second line"));
    std::printf("mapped=%d\n", logLibraryMapped() ? 1 : 0);
    return 0;
}
