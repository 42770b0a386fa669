#pragma once
// Registry values over the settings files. HKEY_CURRENT_USER\Software\<Org>\<App>\<rest> is the
// group <rest> of QSettings(NativeFormat, UserScope, Org, App), HKEY_LOCAL_MACHINE the same in
// system scope, so a value written here is the settings value the module reads and vice versa.
// Every write is synced to disk, every read starts from the file, so all processes see one store.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kplatform {

enum class RegistryHive { CurrentUser, LocalMachine };

// REG_SZ, REG_DWORD, REG_BINARY, REG_MULTI_SZ.
enum class RegistryType { Text, Dword, Binary, TextList };

struct RegistryValue
{
    RegistryType type = RegistryType::Text;
    std::u16string text;               // Text
    uint32_t dword = 0;                // Dword
    std::vector<uint8_t> bytes;        // Binary
    std::vector<std::u16string> texts; // TextList

    static RegistryValue fromText(std::u16string value);
    static RegistryValue fromDword(uint32_t value);
    static RegistryValue fromBytes(std::vector<uint8_t> value);
    static RegistryValue fromTexts(std::vector<std::u16string> value);
    bool operator==(const RegistryValue &other) const;
};

// A key path uses backslashes, as on Windows: "Software\\Halvern\\Vivura\\6.0\\Common".
class RegistryKey
{
public:
    RegistryKey(RegistryHive hive, std::string path);

    // Whether the key holds any value or subkey.
    bool exists() const;
    std::optional<RegistryValue> read(const std::string &name) const;
    bool write(const std::string &name, const RegistryValue &value);
    bool remove(const std::string &name);
    // Names of the values directly under the key.
    std::vector<std::string> valueNames() const;

    RegistryHive hive() const { return m_hive; }
    const std::string &path() const { return m_path; }

private:
    RegistryHive m_hive;
    std::string m_path;
};

// The settings file that backs a key (the file a change watch observes).
std::string registryFilePath(RegistryHive hive, const std::string &path);

} // namespace kplatform
