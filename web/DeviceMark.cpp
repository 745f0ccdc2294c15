#include "DeviceMark.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

const QString TDeviceMarks::CookieName = QStringLiteral("KRVDevice");

namespace {

constexpr auto Base64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray RandomBytes(int count)
{
    QByteArray bytes(count, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), count / 4);
    return bytes;
}

} // namespace

TDeviceMarks::TDeviceMarks(QByteArray key, TClock clock)
    : Key(key.isEmpty() ? RandomBytes(32) : std::move(key)),
      Clock(clock ? std::move(clock) : TClock([] { return QDateTime::currentSecsSinceEpoch(); }))
{
}

QByteArray TDeviceMarks::Signature(const QByteArray &browser, qint64 issued, const QString &nameKey) const
{
    return QMessageAuthenticationCode::hash(browser + '.' + QByteArray::number(issued) + '.' + nameKey.toUtf8(), Key,
                                            QCryptographicHash::Sha256)
        .toBase64(Base64);
}

QByteArray TDeviceMarks::Issue(const QString &nameKey) const
{
    const QByteArray browser = RandomBytes(16).toBase64(Base64);
    const qint64 issued = Clock();
    return CookieName.toLatin1() + '=' + browser + '.' + QByteArray::number(issued) + '.' +
           Signature(browser, issued, nameKey) + "; Max-Age=" + QByteArray::number(ValidForSeconds) +
           "; Path=/; HttpOnly; SameSite=Strict";
}

QString TDeviceMarks::Check(const QString &mark, const QString &nameKey) const
{
    const QList<QByteArray> parts = mark.toLatin1().split('.');
    if (parts.size() != 3 || parts[0].isEmpty())
        return {};
    bool isNumber = false;
    const qint64 issued = parts[1].toLongLong(&isNumber);
    const qint64 age = Clock() - issued;
    if (!isNumber || age < 0 || age > ValidForSeconds)
        return {};
    const QByteArray expected = Signature(parts[0], issued, nameKey);
    // Compared in full whatever differs, so that the time taken tells nothing.
    if (expected.size() != parts[2].size())
        return {};
    char differs = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        differs = char(differs | (expected[i] ^ parts[2][i]));
    return differs == 0 ? QString::fromLatin1(parts[0]) : QString();
}
