#pragma once
// The deployment's secrets: the key material of the projects and the expected test access code.
// They come from the provisioning file named by the host configuration ([files]/provisioning),
// never from the code. A file that its group or others may read, write or execute is refused
// (and the refusal is logged, without the file's contents); with no file, or a refused one,
// every text is empty, so exchanges that need keys fail and test mode stays off.
//
//   [keys]  skv, skvTest (10 characters), responseKey, responseKeyTest, fileKey, iv (16)
//   [test]  accessCode (32 alphanumeric characters)
#include <QString>

struct KPallexProvisioning
{
    QString skv;
    QString skvTest;
    QString responseKey;
    QString responseKeyTest;
    QString fileKey;
    QString iv;
    // Only a well-formed code (32 alphanumeric characters) is kept; anything else reads as none.
    QString accessCode;

    // Read once per process, on first use (thread-safe), from the file the host names.
    static const KPallexProvisioning &current();
    // Reads the given file now.
    static KPallexProvisioning readFile(const QString &path);
};

// Compares two secrets in time independent of where they differ.
bool secretsEqual(const QString &a, const QString &b);
