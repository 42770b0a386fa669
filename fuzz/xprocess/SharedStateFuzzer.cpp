// The shared state list comes from the settings store, which any process of the user (or the
// user) may have written: reading it must never crash, and what it reads must survive the trip
// back into the store.
#include "xprocess/SharedProjectState.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One element per line, as many as the input holds.
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const QStringList list = text.split(QLatin1Char('\n'));
    const SharedProjectState read = SharedProjectState::fromList(list);

    for (const bool langPackMode : {false, true}) {
        const SharedProjectState again = SharedProjectState::fromList(read.toList(langPackMode));
        if (again.configVersion != read.configVersion || again.changeStamp != read.changeStamp)
            std::abort();
        if (langPackMode &&
            (again.defaultLanguageInUse != read.defaultLanguageInUse ||
             again.langVersion != read.langVersion || again.langChanged != read.langChanged))
            std::abort();
    }

    SharedProjectState held;
    held.takeNewer(read, true);
    if (held.langChanged)
        std::abort(); // only a writer sets it
    return 0;
}
