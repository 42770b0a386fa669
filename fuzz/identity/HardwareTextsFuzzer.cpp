// The bytes the hardware id is read from: IDENTIFY data from a drive, registry values from the
// settings file, and sysfs attributes (the unit serial number page, adapter addresses and
// numbers) laid out in a folder of the fuzzer's own. Whatever they hold, the disk id stays
// within its 28 characters and the adapter list is made of well-formed addresses.
#include "identity/HardwareIds.h"
#include "identity/HdidStore.h"
#include "identity/LinuxHardwareSource.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void write(const fs::path &path, const std::string &content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A sysfs tree whose root file system lies on "sda" and whose one adapter is a PCI device.
struct Tree
{
    Tree()
    {
        const char *tmp = std::getenv("TMPDIR");
        root =
            fs::path(tmp && *tmp ? tmp : "/tmp") / ("kpallex-hwfuzz-" + std::to_string(::getpid()));
        fs::remove_all(root);
        paths.sysfs = (root / "sys").string();
        paths.dev = (root / "dev").string();
        paths.root = (root / "rootfs").string();
        fs::create_directories(paths.root);
        fs::create_directories(root / "dev");
        fs::create_directories(root / "sys/bus/pci");
        const fs::path device = root / "sys/devices/pci0000:00/0000:00:17.0";
        fs::create_directories(device);
        fs::create_directory_symlink(root / "sys/bus/pci", device / "subsystem");
        disk = device / "block/sda";
        fs::create_directories(disk);
        fs::create_directory_symlink(device, disk / "device");
        struct stat st
        {
        };
        ::stat(paths.root.c_str(), &st);
        const fs::path number =
            root / "sys/dev/block" /
            (std::to_string(major(st.st_dev)) + ':' + std::to_string(minor(st.st_dev)));
        fs::create_directories(number.parent_path());
        fs::create_directory_symlink(disk, number);
        adapter = root / "sys/class/net/eth0";
        fs::create_directories(adapter);
        fs::create_directory_symlink(device, adapter / "device");
    }
    ~Tree() { fs::remove_all(root); }

    fs::path root, disk, adapter;
    hdid::LinuxHardwareSource::Paths paths;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);

    hdid::IdentifyBlock block{};
    for (size_t i = 0; i < block.size() && i < size; ++i)
        block[i] = data[i];
    check(hdid::diskIdFromIdentify(block).size() <= 28);

    const std::vector<uint8_t> value(data, data + size);
    check(hdid::textFromRegistryData(value, hdid::HdidStore::kValueCapacity).size() <= 259);
    check(hdid::textFromRegistryData(value, SIZE_MAX).size() <= size / 2);

    static Tree tree;
    // The input in four pieces: the serial number page, the address, the type, the ifindex.
    const size_t quarter = size / 4;
    write(tree.disk / "device/vpd_pg80", bytes.substr(0, quarter));
    write(tree.disk / "device/model", bytes.substr(quarter, quarter));
    write(tree.adapter / "address", bytes.substr(quarter, quarter));
    write(tree.adapter / "type", bytes.substr(2 * quarter, quarter));
    write(tree.adapter / "ifindex", bytes.substr(3 * quarter));
    hdid::HardwareIds ids(std::make_shared<hdid::LinuxHardwareSource>(tree.paths));
    const std::string diskId = ids.getDiskId();
    check(diskId.empty() || diskId.size() == 28);
    std::vector<std::string> addresses;
    ids.getMacList(&addresses);
    for (const std::string &address : addresses)
        check(address.size() == 17);
    return 0;
}
