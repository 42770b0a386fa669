#pragma once
// A folder on a small tmpfs of its own with no space left, as a full disk leaves it: files can
// still be made, and every write fails with ENOSPC. Mounting needs the privilege to mount; where
// it is missing, isReady() is false and reason() says why, for the test's skip.
#include <QString>

namespace kpallex::test {

class FullDisk
{
public:
    // Mounts over `folder` (made when missing) and fills it; the files the folder held are
    // copied onto the new file system first, so that what reads them still finds them.
    explicit FullDisk(const QString &folder);
    // Unmounts, which puts the folder's own files back in sight.
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool isReady() const { return m_mounted && m_reason.isEmpty(); }
    const QString &reason() const { return m_reason; }

private:
    QString m_folder;
    QString m_reason;
    bool m_mounted = false;
};

} // namespace kpallex::test
