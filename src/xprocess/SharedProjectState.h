#pragma once
// A project's state shared by every process that runs it, as one string list in the settings
// store: the next request time, the config version and the change stamp, and in language-pack
// mode the language pack in use, its version and whether the last cycle changed only it.
#include <QDateTime>
#include <QStringList>
#include <QtGlobal>

struct SharedProjectState
{
    QDateTime nextRequestTime; // null until a cycle stored one
    qint64 configVersion = 0;
    qint64 changeStamp = 0; // ms since the epoch at the end of the last successful cycle
    bool defaultLanguageInUse = false;
    qint64 langVersion = 0;
    bool langChanged = false;

    // [next time in Qt::TextDate (local, whole seconds), config version, change stamp] and, in
    // language-pack mode, ["true"/"false", language version, "true"/"false"].
    QStringList toList(bool langPackMode) const;
    // The other way round: a missing element keeps its initial value, a number that does not
    // parse reads 0, a flag is true only for "true" in any case, a time that does not parse is
    // invalid. Language elements are read whenever present.
    static SharedProjectState fromList(const QStringList &list);

    struct Changes
    {
        bool configChanged = false;
        bool stampChanged = false;
    };
    // Takes from a state read back what is newer than this one: a higher config version (with
    // the language fields in language-pack mode), or in language-pack mode a list that says only
    // the language pack changed (its version taken even when lower); a higher change stamp.
    // langChanged itself is never taken: only a writer sets it.
    Changes takeNewer(const SharedProjectState &parsed, bool langPackMode);
};
