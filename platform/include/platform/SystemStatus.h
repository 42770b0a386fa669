#pragma once
// GlobalMemoryStatusEx and GetSystemPowerStatus.
#include <cstdint>

namespace kplatform {

struct MemoryStatus
{
    uint64_t totalPageFile = 0;     // commit limit: RAM plus swap, bytes
    uint64_t availablePageFile = 0; // what can still be committed, bytes
};

// From /proc/meminfo (MemTotal + SwapTotal, MemAvailable + SwapFree);
// $KPALLEX_TEST_MEMORY="total,available" (bytes) overrides for tests. False when the figures
// cannot be read, or the override is not two decimal numbers.
bool memoryStatus(MemoryStatus *status);

struct PowerStatus
{
    bool acOnline = true;
    // 0..100, or 255 when no battery figure is known (no battery).
    uint8_t batteryLifePercent = 255;
};

// From /sys/class/power_supply; $KPALLEX_POWER_SUPPLY_DIR names another folder for tests. The
// machine's batteries (not those of attached devices) give their mean capacity; a machine
// without that folder or without a battery has none. False only for a null argument.
bool powerStatus(PowerStatus *status);

} // namespace kplatform
