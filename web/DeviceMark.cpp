#include "DeviceMark.h"

#include <QDateTime>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

const QString TDeviceMarks::KeyFileName = QStringLiteral("KRVWeb.key");

namespace {

constexpr auto Base64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
constexpr int KeyBytes = 32;
// The cookie name's part that stands for the login name.
constexpr int NameTagLength = 12;

QByteArray RandomBytes(int count)
{
    QByteArray bytes(count, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), count / 4);
    return bytes;
}

} // namespace

TDeviceMarks::TDeviceMarks(QByteArray key, TClock clock)
    : Key(key.isEmpty() ? RandomBytes(KeyBytes) : std::move(key)),
      Clock(clock ? std::move(clock) : TClock([] { return QDateTime::currentSecsSinceEpoch(); }))
{
}

bool TDeviceMarks::UseKeyFile(const QString &path, QString *error)
{
    QFile existing(path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly)) {
            *error = existing.errorString();
            return false;
        }
        const QByteArray stored = existing.read(KeyBytes + 1);
        if (stored.size() != KeyBytes) {
            *error = QStringLiteral("文件 %1 已损坏").arg(path);
            return false;
        }
        Key = stored;
        return true;
    }
    const QByteArray fresh = RandomBytes(KeyBytes);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(fresh) != KeyBytes ||
        !file.flush()) {
        *error = file.errorString();
        return false;
    }
    Key = fresh;
    return true;
}

QString TDeviceMarks::CookieFor(const QString &nameKey) const
{
    const QByteArray tag = QMessageAuthenticationCode::hash("name." + nameKey.toUtf8(), Key, QCryptographicHash::Sha256)
                               .toBase64(Base64)
                               .left(NameTagLength);
    return QStringLiteral("KRVDevice_") + QString::fromLatin1(tag);
}

QByteArray TDeviceMarks::Signature(const QByteArray &browser, qint64 issued, const QString &nameKey,
                                   const QString &passwordDigest) const
{
    return QMessageAuthenticationCode::hash(browser + '.' + QByteArray::number(issued) + '.' + nameKey.toUtf8() + '.' +
                                                passwordDigest.toUpper().toLatin1(),
                                            Key, QCryptographicHash::Sha256)
        .toBase64(Base64);
}

QByteArray TDeviceMarks::Issue(const QString &nameKey, const QString &passwordDigest) const
{
    const QByteArray browser = RandomBytes(16).toBase64(Base64);
    const qint64 issued = Clock();
    return CookieFor(nameKey).toLatin1() + '=' + browser + '.' + QByteArray::number(issued) + '.' +
           Signature(browser, issued, nameKey, passwordDigest) + "; Max-Age=" + QByteArray::number(ValidForSeconds) +
           "; Path=/; HttpOnly; SameSite=Strict";
}

QString TDeviceMarks::Check(const QString &mark, const QString &nameKey, const QString &passwordDigest) const
{
    const QList<QByteArray> parts = mark.toLatin1().split('.');
    if (parts.size() != 3 || parts[0].isEmpty())
        return {};
    bool isNumber = false;
    const qint64 issued = parts[1].toLongLong(&isNumber);
    const qint64 age = Clock() - issued;
    if (!isNumber || age < 0 || age > ValidForSeconds)
        return {};
    const QByteArray expected = Signature(parts[0], issued, nameKey, passwordDigest);
    // Compared in full whatever differs, so that the time taken tells nothing.
    if (expected.size() != parts[2].size())
        return {};
    char differs = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        differs = char(differs | (expected[i] ^ parts[2][i]));
    return differs == 0 ? QString::fromLatin1(parts[0]) : QString();
}
