// The module's patch applier as a program of the same form as Debian's bspatch
// ("kpallex_bspatch OLD NEW PATCH"), so that the two compare as like with like: a process that
// reads two files, applies the patch and writes the result.
#include "exchange/KPallexBinPatch.h"

#include <QFile>

namespace {

bool readAll(const char *path, QByteArray *out)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *out = file.readAll();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    QByteArray old;
    QByteArray patch;
    if (!readAll(argv[1], &old) || !readAll(argv[3], &patch))
        return 1;
    QByteArray out;
    qint32 result = 0;
    if (!KPallexBsPatch().apply(old, patch, &out, &result))
        return 1;
    QFile file(QFile::decodeName(argv[2]));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(out) == out.size()
               ? 0
               : 1;
}
