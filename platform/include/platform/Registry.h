#pragma once
// Registry values over the settings files. HKEY_CURRENT_USER\Software\<Org>\<App>\<rest> is the
// group <rest> of QSettings(NativeFormat, UserScope, Org, App), HKEY_LOCAL_MACHINE the same in
// system scope, so a value written here is the settings value the module reads and vice versa.
// Every write is synced to disk, every read starts from the file as it lies then (SettingsWrite.h),
// so all processes see one store. A key may be used from several threads.
//
// How the four value types sit in the settings file, so that they survive the trip through the
// INI text into another process:
//   Text      a QString, exactly as QSettings writes one.
//   Binary    a QByteArray ("@ByteArray(...)").
//   TextList  a QStringList ("a, b"); an empty list is QSettings' "@Invalid()" and a list of one
//             element a one-element QVariantList ("@Variant(...)"), because the INI text of a
//             one-element QStringList cannot be told from a plain text.
//   Dword     the text "dword:" + 8 lowercase hexadecimal digits, as in a .reg file
//             ("dword:0000001c"); QSettings itself would write the bare number and lose the type.
//   ExpandText the .reg file form of REG_EXPAND_SZ: "hex(2):" and the bytes of the UTF-16LE
//             text with its terminating zero ("hex(2):25,00,00,00" for "%").
// A Text that is exactly of one of these two forms cannot be stored as Text and is refused by
// write(); settings of other QVariant types written by QSettings read as Text of their text
// form.
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QSettings;

namespace kplatform {

enum class RegistryHive
{
    CurrentUser,
    LocalMachine
};

// REG_SZ, REG_DWORD, REG_BINARY, REG_MULTI_SZ, REG_EXPAND_SZ (kept as written: nothing expands
// the variables in it, as RegQueryValueEx does not).
enum class RegistryType
{
    Text,
    Dword,
    Binary,
    TextList,
    ExpandText
};

struct RegistryValue
{
    RegistryType type = RegistryType::Text;
    std::u16string text;               // Text, ExpandText
    uint32_t dword = 0;                // Dword
    std::vector<uint8_t> bytes;        // Binary
    std::vector<std::u16string> texts; // TextList

    static RegistryValue fromText(std::u16string value);
    static RegistryValue fromDword(uint32_t value);
    static RegistryValue fromBytes(std::vector<uint8_t> value);
    static RegistryValue fromTexts(std::vector<std::u16string> value);
    static RegistryValue fromExpandText(std::u16string value);
    bool operator==(const RegistryValue &other) const;
    bool operator!=(const RegistryValue &other) const { return !(*this == other); }

    // The value's data as Windows hands it to a reader that does not ask for the type:
    // (Expand)Text as UTF-16LE with its terminating zero, Dword as 4 little-endian bytes, Binary as
    // is, TextList as each text with its zero and one more zero at the end.
    std::vector<uint8_t> rawData() const;
};

// A key path uses backslashes, as on Windows: "Software\\Halvern\\Vivura\\6.0\\Common". The
// first component must be "Software" (any case), the next two name the settings file; a path
// with fewer components, an empty component, or a component holding '/' (or, for the two file
// name components, "..") is invalid: nothing can be read, written or removed under it.
// Value names hold neither '/' nor '\\' and are not empty, and none is the name of a key's
// write stamp (SettingsWrite.h). Unlike on Windows, key and value names are case-sensitive
// (except "Software"): callers spell each name one way.
class RegistryKey
{
public:
    RegistryKey(RegistryHive hive, std::string path);

    bool isValid() const { return m_valid; }
    // Whether the key holds any value or subkey.
    bool exists() const;
    // RegCreateKeyEx: the settings file cannot hold a key without values, so creating only
    // checks that the key can be written; the key appears with its first value.
    bool create();
    std::optional<RegistryValue> read(const std::string &name) const;
    bool write(const std::string &name, const RegistryValue &value);
    // Removes the value (never a subkey of that name). True when the value is gone afterwards.
    bool remove(const std::string &name);
    // Names of the values directly under the key.
    std::vector<std::string> valueNames() const;
    // Names of the keys directly under the key.
    std::vector<std::string> subkeyNames() const;
    // Every value of the key and of the keys below it, from one reading of the file, by path
    // relative to the key ("name", "sub\\name"), each key's write stamp among them as a text
    // under the stamp's name: the stamp changes with every write of one of the key's values, as
    // the key's last-write time does on Windows.
    std::map<std::string, RegistryValue> readTree() const;

    RegistryHive hive() const { return m_hive; }
    const std::string &path() const { return m_path; }

private:
    // Runs `work` on the key's group of the file as it lies now; `failure` for an invalid key or
    // a settings file that cannot be read.
    template <typename Result, typename Work> Result inGroup(Result failure, Work &&work) const;
    // Writes the file with `change` run on the key's group. False for an invalid key, and on a
    // settings file that reads with an error, which then stays as it is (SettingsWrite.h).
    bool changeInGroup(const std::function<void(QSettings &)> &change);
    QString fileName() const;

    RegistryHive m_hive;
    std::string m_path;
    bool m_valid = false;
    std::string m_organization;
    std::string m_application;
    std::string m_group; // the rest of the path with '/' between components
};

// The settings file that backs a key (the file a change watch observes); empty for an invalid
// path.
std::string registryFilePath(RegistryHive hive, const std::string &path);

} // namespace kplatform
