#include "KPallexCommonFilters.h"

#include "identity/GetHdid.h"
#include "identity/KPallexFilterSources.h"

#include <platform/SystemStatus.h>
#include <tolk/tolk.h>
#include <vodizod/vodizod.h>

#include <QSet>
#include <QVersionNumber>

namespace {

// Complete when the module is loaded, before any export can be called; only read afterwards.
const QSet<QString> coreFilterFields = {
    QStringLiteral("cid"),         QStringLiteral("hdid"),
    QStringLiteral("version"),     QStringLiteral("distrib_number"),
    QStringLiteral("osname"),      QStringLiteral("osversion"),
    QStringLiteral("device_type"), QStringLiteral("product_type"),
};

constexpr unsigned int kHdidBufferSize = 260;

// The hardware id, asked once per process: the first caller waits for it (up to the bound of
// GetHdid), every other caller waits for the first. A failure stays for the process.
QString getHdid()
{
    static const QString hdid = [] {
        char16_t buffer[kHdidBufferSize] = {};
        if (GetHdid(buffer, kHdidBufferSize) == 0)
            return QString();
        return QString::fromUtf16(buffer);
    }();
    return hdid;
}

// "major.minor.micro" of the host's OS version ("6.1.0" of the kernel release "6.1.0-18-amd64").
QString osVersionText()
{
    const QVersionNumber version = QVersionNumber::fromString(tolk::info::osVersion());
    return QStringLiteral("%1.%2.%3")
        .arg(version.majorVersion())
        .arg(version.minorVersion())
        .arg(version.microVersion());
}

// A battery-life percentage of 255 means the machine reports no battery figure.
QString deviceType()
{
    kplatform::PowerStatus power;
    return kplatform::powerStatus(&power) && power.batteryLifePercent != 255
               ? QStringLiteral("laptop")
               : QStringLiteral("desktop");
}

} // namespace

QMap<QString, QVariant> KPallexCommonFilters::getAllFilters()
{
    const QString device = deviceType();
    const QString distribNumber = tolk::product::distribNumber();
    QMap<QString, QVariant> filters;
    filters.insert(QStringLiteral("cid"), QStringLiteral("10"));
    filters.insert(QStringLiteral("hdid"), getHdid());
    filters.insert(QStringLiteral("version"), tolk::info::version());
    filters.insert(QStringLiteral("distrib_number"),
                   distribNumber.isEmpty() ? QStringLiteral("x.x") : distribNumber);
    filters.insert(QStringLiteral("osname"), tolk::info::osNameTemporary());
    filters.insert(QStringLiteral("osversion"), osVersionText());
    filters.insert(QStringLiteral("device_type"), device);
    filters.insert(QStringLiteral("product_type"),
                   tolk::pivo::value("ProductIdentifier", "value", nullptr));
    filters.insert(QStringLiteral("user_id"), QString::number(userId()));
    filters.insert(QStringLiteral("latest_login_user_id"), QString::number(lastLoginUserId()));
    filters.insert(QStringLiteral("company_id"), QString::number(companyId()));
    filters.insert(QStringLiteral("lang"), tolk::i18n::uiLanguage(true));
    return filters;
}

bool KPallexCommonFilters::containsCoreFields(const QString &name)
{
    return coreFilterFields.contains(name);
}

KPallexCommonFilters::Match
KPallexCommonFilters::matchTypeAsCompare(const QMap<QString, QVariant> &a,
                                         const QMap<QString, QVariant> &b)
{
    if (a.size() != b.size())
        return Match::Different;
    if (a.isSharedWith(b))
        return Match::Equal;
    for (auto left = a.cbegin(), right = b.cbegin(); left != a.cend(); ++left, ++right) {
        if (left.key() != right.key() || left.value() != right.value())
            return Match::Different;
    }
    return Match::Equal;
}

qint64 KPallexCommonFilters::bucketNumber()
{
    static const qint64 bucket = bucketNumberOf(TlmInfoCDetail::getHdid3());
    return bucket;
}

QString KPallexCommonFilters::getTavoVersion()
{
    return tolk::info::version();
}

KPallexCommonFilters &KPallexCommonFilters::operator=(const KPallexCommonFilters &)
{
    return *this;
}

KPallexCommonFilters &KPallexCommonFilters::operator=(KPallexCommonFilters &&)
{
    return *this;
}
