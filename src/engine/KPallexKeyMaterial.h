#pragma once
// The projects' key material, provisioned with the deployment rather than built into the
// module: a file readable by its owner only, named by the host configuration ([files]
// provisioning). Read once per process; without a usable file every text is empty and each
// exchange that needs one fails with its own error.
#include <QString>

struct KPallexKeyMaterial
{
    QString skv;             // 10 characters
    QString skvTest;         // 10
    QString responseKey;     // 16
    QString responseKeyTest; // 16
    QString fileKey;         // 16
    QString iv;              // 16

    // Read on the first call, kept for the life of the process.
    static const KPallexKeyMaterial &provisioned();
    // Reads the file at `path`; a file that its group or others may read is refused whole.
    static KPallexKeyMaterial readFile(const QString &path);
};
