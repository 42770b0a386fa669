#pragma once
// A temporary folder that stands for the whole machine of one test, fuzz or benchmark process:
// the user's home and XDG folders, the settings store, the lock folder and the host
// configuration all point into it, so that nothing reads or writes the real user's files.
// Standard C++ only: it runs before any Qt object exists.
#include <string>

namespace kpallex::test {

class IsolatedRoot
{
public:
    // Uses the root a parent test handed down ($KPALLEX_TEST_ROOT), else makes a new one named
    // after `kind` ("test", "fuzz", "bench") and moves the user's folders into it. Variables of
    // the module ($KPALLEX_LOCK_DIR, $KPALLEX_HOST_CONFIG) are only ever set on purpose, so a
    // value given to the process stays.
    explicit IsolatedRoot(const char *kind);
    // Removes a root made here, unless $KPALLEX_TEST_KEEP_ROOT is set.
    ~IsolatedRoot();
    IsolatedRoot(const IsolatedRoot &) = delete;
    IsolatedRoot &operator=(const IsolatedRoot &) = delete;

    const std::string &path() const { return m_path; }

private:
    std::string m_path;
    bool m_owned = false;
};

} // namespace kpallex::test
