#pragma once
// What one operation adds to a process's resident memory at its peak. The kernel's peak (VmHWM)
// is reset before the operation, so that what the benchmark built beforehand, and the cases that
// ran before, do not hide the operation's own peak.
namespace benchsupport {

class ResidentPeak
{
public:
    // This process, or another one of the same user (a host process the benchmark started).
    explicit ResidentPeak(long pid = 0) : m_pid(pid) {}

    // Forgets the peak so far and notes the resident size now. For this process the allocator
    // first gives back what it holds free; another process must have done so itself.
    void restart();
    // MiB by which the peak since restart() lies above the resident size at restart(); -1 when
    // the kernel does not tell.
    double aboveRestartMiB() const;

private:
    long m_pid;
    long m_baseKiB = -1;
};

} // namespace benchsupport
