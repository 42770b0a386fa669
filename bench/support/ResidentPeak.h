#pragma once
// What one operation adds to the process's resident memory at its peak. The kernel's peak
// (VmHWM) is reset before the operation, so that what the benchmark built beforehand, and the
// cases that ran before, do not hide the operation's own peak.
namespace benchsupport {

class ResidentPeak
{
public:
    // Forgets the peak so far and notes the resident size now.
    void restart();
    // MiB by which the peak since restart() lies above the resident size at restart(); -1 when
    // the kernel does not tell.
    double aboveRestartMiB() const;

private:
    long m_baseKiB = -1;
};

} // namespace benchsupport
