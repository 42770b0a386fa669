// One process of the machine's user asking for the hardware id, on fixed hardware and a set
// clock. Prints "id=<id>" and exits 0, or exits 3 when no id came.
//   --disk SERIAL         the system disk's serial number (model "Disk", firmware "1.0")
//   --adapters A,B,...    physical PCI Ethernet adapters by address ("00-11-22-33-44-55")
//   --now SECONDS         the UTC time, seconds since the epoch
//   --delay MS            every disk query takes this long
//   --query-log FILE      appends a line to FILE at every disk query
//   --wait MS             asks the manager with this bound instead of GetHdid's
#include "FixedHardware.h"

#include "identity/GetHdid.h"
#include "identity/HdidManager.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace kpallex::test;

int main(int argc, char **argv)
{
    // A process of the host: it has an application object and destroys it before it ends.
    QCoreApplication application(argc, argv);
    auto source = std::make_shared<FixedHardwareSource>();
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    std::string queryLog;
    int waitMs = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--disk") {
            source->attributes = hdid::DiskAttributes{"Disk", "1.0", value};
        } else if (option == "--adapters") {
            std::istringstream list(value);
            std::string address;
            for (int n = 0; std::getline(list, address, ','); ++n)
                source->adapters.push_back(pciEthernet("eth" + std::to_string(n), address.c_str()));
        } else if (option == "--now") {
            now = std::chrono::system_clock::from_time_t(std::atoll(value.c_str()));
        } else if (option == "--delay") {
            source->delay = std::chrono::milliseconds(std::atoi(value.c_str()));
        } else if (option == "--wait") {
            waitMs = std::atoi(value.c_str());
        } else if (option == "--query-log") {
            queryLog = value;
        } else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (!queryLog.empty()) {
        source->onDiskQuery = [queryLog] {
            const int fd = ::open(queryLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                const std::string line = std::to_string(::getpid()) + "\n";
                (void)!::write(fd, line.data(), line.size());
                ::close(fd);
            }
        };
    }
    hdid::HdidManager::configureInstance(source, [now] { return now; });

    std::u16string wide;
    if (waitMs >= 0) {
        wide = hdid::HdidManager::instance().get(std::chrono::milliseconds(waitMs));
    } else {
        char16_t buffer[40] = {};
        if (GetHdid(buffer, 40) != 0)
            wide = buffer;
    }
    if (wide.empty())
        return 3;
    const std::string id(wide.begin(), wide.end());
    std::printf("id=%s\n", id.c_str());
    std::fflush(stdout);
    return 0;
}
