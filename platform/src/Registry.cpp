#include "platform/Registry.h"
#include "SettingsFile.h"
#include "SettingsStore.h"
#include "platform/PrivateFiles.h"

#include <QFile>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <unistd.h>

namespace kplatform {

namespace {

QString toQString(const std::u16string &text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()), static_cast<int>(text.size()));
}

std::u16string toU16(const QString &text)
{
    return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()),
                          static_cast<size_t>(text.size()));
}

// The two types QSettings has no form for are texts of the .reg file syntax. They are told apart
// by hand rather than by a function-local pattern object: a registry call may run on a worker
// thread while the process exits, after such a static would already be gone.
bool isLowerHex(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

// "dword:" and exactly eight lower-case hexadecimal digits.
bool parseDwordText(const QString &text, uint32_t *value)
{
    static constexpr int kPrefix = 6; // "dword:"
    if (text.size() != kPrefix + 8 || !text.startsWith(QLatin1String("dword:")))
        return false;
    for (int i = kPrefix; i < text.size(); ++i) {
        if (!isLowerHex(text.at(i)))
            return false;
    }
    *value = text.midRef(kPrefix).toUInt(nullptr, 16);
    return true;
}

// "hex(2):" and comma-separated pairs of lower-case hexadecimal digits (possibly none).
bool isExpandText(const QString &text)
{
    static constexpr int kPrefix = 7; // "hex(2):"
    if (!text.startsWith(QLatin1String("hex(2):")))
        return false;
    const int size = text.size() - kPrefix;
    if (size == 0)
        return true;
    if (size % 3 != 2)
        return false;
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(kPrefix + i);
        if (i % 3 == 2 ? c != QLatin1Char(',') : !isLowerHex(c))
            return false;
    }
    return true;
}

QString dwordText(uint32_t value)
{
    return QStringLiteral("dword:%1").arg(value, 8, 16, QLatin1Char('0'));
}

// "hex(2):" and the bytes of the UTF-16LE text with its terminating zero, as .reg files write
// REG_EXPAND_SZ.
QString expandText(const std::u16string &text)
{
    const std::vector<uint8_t> raw = RegistryValue::fromText(text).rawData();
    QString result = QStringLiteral("hex(2):");
    result.reserve(result.size() + static_cast<int>(raw.size()) * 3);
    for (size_t i = 0; i < raw.size(); ++i) {
        if (i > 0)
            result += QLatin1Char(',');
        result += QStringLiteral("%1").arg(raw[i], 2, 16, QLatin1Char('0'));
    }
    return result;
}

std::u16string expandTextValue(const QString &hexBytes)
{
    std::u16string text;
    const QVector<QStringRef> bytes = hexBytes.splitRef(QLatin1Char(','), Qt::SkipEmptyParts);
    for (int i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(bytes[i].toUInt(nullptr, 16) |
                                             (bytes[i + 1].toUInt(nullptr, 16) << 8)));
    if (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return text;
}

// A stored text in the form of a DWORD or an expandable text is that value, not a text.
std::optional<RegistryValue> typedValue(const QString &text)
{
    uint32_t dword = 0;
    if (parseDwordText(text, &dword))
        return RegistryValue::fromDword(dword);
    if (isExpandText(text))
        return RegistryValue::fromExpandText(expandTextValue(text.mid(7)));
    return std::nullopt;
}

QVariant toVariant(const RegistryValue &value)
{
    switch (value.type) {
    case RegistryType::Text:
        return toQString(value.text);
    case RegistryType::Dword:
        return dwordText(value.dword);
    case RegistryType::ExpandText:
        return expandText(value.text);
    case RegistryType::Binary:
        return QByteArray(reinterpret_cast<const char *>(value.bytes.data()),
                          static_cast<int>(value.bytes.size()));
    case RegistryType::TextList: {
        QStringList texts;
        texts.reserve(static_cast<int>(value.texts.size()));
        for (const auto &text : value.texts)
            texts.append(toQString(text));
        // See the header: only a one-element QVariantList keeps its list type in the INI text.
        if (texts.size() == 1)
            return QVariantList{texts.front()};
        return texts;
    }
    }
    return {};
}

RegistryValue fromVariant(const QVariant &variant)
{
    switch (variant.userType()) {
    case QMetaType::UnknownType: // QSettings' "@Invalid()", its form of an empty list
        return RegistryValue::fromTexts({});
    case QMetaType::QByteArray: {
        const QByteArray bytes = variant.toByteArray();
        return RegistryValue::fromBytes(std::vector<uint8_t>(bytes.cbegin(), bytes.cend()));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        std::vector<std::u16string> texts;
        for (const QString &text : variant.toStringList())
            texts.push_back(toU16(text));
        return RegistryValue::fromTexts(std::move(texts));
    }
    default:
        break;
    }
    const QString text = variant.toString();
    if (auto typed = typedValue(text))
        return *typed;
    return RegistryValue::fromText(toU16(text));
}

bool isValidName(const std::string &name)
{
    return !name.empty() && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name != kWriteStampName;
}

bool isWriteStamp(const QString &key)
{
    return key == QLatin1String(kWriteStampName) ||
           key.endsWith(QLatin1Char('/') + QLatin1String(kWriteStampName));
}

// A key exists only while it or a key below it holds a value; a write stamp alone is none.
bool holdsValue(QSettings &settings)
{
    const QStringList keys = settings.allKeys();
    return std::any_of(keys.cbegin(), keys.cend(),
                       [](const QString &key) { return !isWriteStamp(key); });
}

struct KeyLocation
{
    std::string organization;
    std::string application;
    std::string group; // the rest of the path with '/' between components
};

std::optional<KeyLocation> parseKeyPath(const std::string &path)
{
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t end = path.find('\\', start);
        parts.push_back(path.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (parts.size() < 3 || QString::fromStdString(parts[0]).compare(QLatin1String("Software"),
                                                                     Qt::CaseInsensitive) != 0)
        return std::nullopt;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].empty() || parts[i].find('/') != std::string::npos)
            return std::nullopt;
        // The organization and the application become a folder and a file name.
        if (i <= 2 && (parts[i] == "." || parts[i] == ".."))
            return std::nullopt;
    }
    KeyLocation location{parts[1], parts[2], {}};
    for (size_t i = 3; i < parts.size(); ++i) {
        if (!location.group.empty())
            location.group += '/';
        location.group += parts[i];
    }
    return location;
}

// The settings file behind the organisation and application, as Qt names it.
QString settingsFileName(RegistryHive hive, const std::string &organization,
                         const std::string &application)
{
    std::lock_guard<std::mutex> lock(detail::settingsStoreMutex());
    return QSettings(QSettings::NativeFormat,
                     hive == RegistryHive::CurrentUser ? QSettings::UserScope
                                                       : QSettings::SystemScope,
                     QString::fromStdString(organization), QString::fromStdString(application))
        .fileName();
}

} // namespace

RegistryValue RegistryValue::fromText(std::u16string value)
{
    RegistryValue result;
    result.type = RegistryType::Text;
    result.text = std::move(value);
    return result;
}

RegistryValue RegistryValue::fromExpandText(std::u16string value)
{
    RegistryValue result;
    result.type = RegistryType::ExpandText;
    result.text = std::move(value);
    return result;
}

RegistryValue RegistryValue::fromDword(uint32_t value)
{
    RegistryValue result;
    result.type = RegistryType::Dword;
    result.dword = value;
    return result;
}

RegistryValue RegistryValue::fromBytes(std::vector<uint8_t> value)
{
    RegistryValue result;
    result.type = RegistryType::Binary;
    result.bytes = std::move(value);
    return result;
}

RegistryValue RegistryValue::fromTexts(std::vector<std::u16string> value)
{
    RegistryValue result;
    result.type = RegistryType::TextList;
    result.texts = std::move(value);
    return result;
}

bool RegistryValue::operator==(const RegistryValue &other) const
{
    if (type != other.type)
        return false;
    switch (type) {
    case RegistryType::Text:
    case RegistryType::ExpandText:
        return text == other.text;
    case RegistryType::Dword:
        return dword == other.dword;
    case RegistryType::Binary:
        return bytes == other.bytes;
    case RegistryType::TextList:
        return texts == other.texts;
    }
    return false;
}

std::vector<uint8_t> RegistryValue::rawData() const
{
    std::vector<uint8_t> raw;
    const auto appendText = [&raw](const std::u16string &value) {
        for (const char16_t unit : value) {
            raw.push_back(static_cast<uint8_t>(unit & 0xff));
            raw.push_back(static_cast<uint8_t>(unit >> 8));
        }
        raw.push_back(0);
        raw.push_back(0);
    };
    switch (type) {
    case RegistryType::Text:
    case RegistryType::ExpandText:
        appendText(text);
        break;
    case RegistryType::Dword:
        for (int shift = 0; shift < 32; shift += 8)
            raw.push_back(static_cast<uint8_t>(dword >> shift));
        break;
    case RegistryType::Binary:
        raw = bytes;
        break;
    case RegistryType::TextList:
        for (const auto &item : texts)
            appendText(item);
        appendText({});
        break;
    }
    return raw;
}

RegistryKey::RegistryKey(RegistryHive hive, std::string path)
    : m_hive(hive), m_path(std::move(path))
{
    if (auto location = parseKeyPath(m_path)) {
        m_organization = std::move(location->organization);
        m_application = std::move(location->application);
        m_group = std::move(location->group);
        m_valid = true;
    }
}

// Every call reads the file afresh (SettingsWrite.h). QSettings throws std::bad_alloc when a
// damaged settings file describes a huge value (an "@Variant" list of 2^31 elements, decoded
// when a value of its group is read or the file is rewritten). That makes the call fail; no
// exception leaves the platform layer.
template <typename Result, typename Work>
Result RegistryKey::inGroup(Result failure, Work &&work) const
{
    if (!m_valid)
        return failure;
    try {
        Result result = failure;
        if (!detail::readSettingsFile(fileName(), QString::fromStdString(m_group),
                                      [&](QSettings &settings) { result = work(settings); }))
            return failure;
        return result;
    } catch (...) {
        return failure;
    }
}

bool RegistryKey::changeInGroup(const std::function<void(QSettings &)> &change)
{
    try {
        return m_valid && detail::writeSettingsFile(fileName(), QString::fromStdString(m_group),
                                                    change) == SettingsWrite::Written;
    } catch (...) {
        return false;
    }
}

QString RegistryKey::fileName() const
{
    return settingsFileName(m_hive, m_organization, m_application);
}

bool RegistryKey::exists() const
{
    return inGroup(false, [](QSettings &settings) { return holdsValue(settings); });
}

bool RegistryKey::create()
{
    if (!m_valid)
        return false;
    const std::string file = QFile::encodeName(fileName()).toStdString();
    const std::string folder = file.substr(0, file.find_last_of('/'));
    // The file when it is there, else the folder that gets it.
    return makePrivateFolder(folder) && (::access(file.c_str(), W_OK) == 0 ||
                                         (errno == ENOENT && ::access(folder.c_str(), W_OK) == 0));
}

std::optional<RegistryValue> RegistryKey::read(const std::string &name) const
{
    if (!isValidName(name))
        return std::nullopt;
    return inGroup(std::optional<RegistryValue>(), [&name](QSettings &settings) {
        const QString key = QString::fromStdString(name);
        return settings.contains(key)
                   ? std::optional<RegistryValue>(fromVariant(settings.value(key)))
                   : std::nullopt;
    });
}

std::map<std::string, RegistryValue> RegistryKey::readTree() const
{
    using Tree = std::map<std::string, RegistryValue>;
    return inGroup(Tree(), [](QSettings &settings) {
        Tree tree;
        for (const QString &key : settings.allKeys()) {
            QString path = key;
            path.replace(QLatin1Char('/'), QLatin1Char('\\'));
            tree.emplace(path.toStdString(),
                         isWriteStamp(key)
                             ? RegistryValue::fromText(toU16(settings.value(key).toString()))
                             : fromVariant(settings.value(key)));
        }
        return tree;
    });
}

bool RegistryKey::write(const std::string &name, const RegistryValue &value)
{
    if (!isValidName(name))
        return false;
    // A text of a typed form would read back as that type.
    if (value.type == RegistryType::Text && typedValue(toQString(value.text)))
        return false;
    const QString key = QString::fromStdString(name);
    return changeInGroup([&](QSettings &settings) {
        settings.setValue(key, toVariant(value));
        stampSettingsKey(settings, key);
    });
}

bool RegistryKey::remove(const std::string &name)
{
    if (!isValidName(name))
        return false;
    const QString key = QString::fromStdString(name);
    if (!inGroup(false, [&key](QSettings &settings) { return settings.contains(key); }))
        return true;
    return changeInGroup([&key](QSettings &settings) {
        // QSettings::remove also drops a subkey of the same name, which a value removal must
        // leave alone: keep its values and put them back.
        QList<QPair<QString, QVariant>> subkey;
        settings.beginGroup(key);
        for (const QString &child : settings.allKeys())
            subkey.append({child, settings.value(child)});
        settings.endGroup();
        settings.remove(key);
        for (const auto &child : subkey)
            settings.setValue(key + QLatin1Char('/') + child.first, child.second);
        // The removal itself is the change a watch sees; a key left without values goes
        // whole, its write stamp with it.
        if (settings.childKeys() == QStringList{QLatin1String(kWriteStampName)})
            settings.remove(QLatin1String(kWriteStampName));
    });
}

std::vector<std::string> RegistryKey::valueNames() const
{
    return inGroup(std::vector<std::string>(), [](QSettings &settings) {
        std::vector<std::string> names;
        for (const QString &key : settings.childKeys()) {
            if (!isWriteStamp(key))
                names.push_back(key.toStdString());
        }
        return names;
    });
}

std::vector<std::string> RegistryKey::subkeyNames() const
{
    return inGroup(std::vector<std::string>(), [](QSettings &settings) {
        std::vector<std::string> names;
        for (const QString &group : settings.childGroups()) {
            settings.beginGroup(group);
            if (holdsValue(settings))
                names.push_back(group.toStdString());
            settings.endGroup();
        }
        return names;
    });
}

std::string registryFilePath(RegistryHive hive, const std::string &path)
{
    const auto location = parseKeyPath(path);
    if (!location)
        return {};
    return QFile::encodeName(settingsFileName(hive, location->organization, location->application))
        .toStdString();
}

} // namespace kplatform
