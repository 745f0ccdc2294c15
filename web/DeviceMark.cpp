/*
 * Signs and checks the marks that a browser keeps in one cookie, each an HMAC-SHA256 digest under
 * a secret key, cut short and written in unpadded base64url. Issue builds the cookie: the
 * browser's identity, its new mark, then the older marks it keeps. Check finds the mark for a name
 * and recomputes its signature. The key comes from the constructor or from UseKeyFile, and the
 * clock can be replaced.
 */
#include "DeviceMark.h"

#include <QDateTime>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <optional>

const QString TDeviceMarks::KeyFileName = QStringLiteral("KRVWeb.key");
const QString TDeviceMarks::CookieName = QStringLiteral("KRVDevice");

namespace {

constexpr auto Base64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
constexpr int KeyBytes = 32;
// Sixteen bytes make 22 characters in base64url without padding, since 16 × 4 / 3 is about 21.3,
// rounded up.
constexpr int BrowserLength = 22;   // 16 random bytes
constexpr int NameTagLength = 12;   // 72 bits of the name's keyed digest
constexpr int SignatureLength = 22; // 128 bits of the mark's keyed digest
// The cookie: the browser's identity, then its marks, the most recent first, each
// "tag.issued.signature" (issued in seconds since the epoch), all joined by '~'.
constexpr char MarkSeparator = '~';

QByteArray RandomBytes(int count)
{
    QByteArray bytes(count, '\0');
    // Fills whole 32-bit words, so count must be a multiple of four: 32 gives 8 words and 16 gives
    // 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), count / 4);
    return bytes;
}

struct TMark {
    QByteArray Tag;
    qint64 Issued = 0;
    QByteArray Signature;
};

// A mark as the cookie holds it; nothing for anything else.
std::optional<TMark> ParseMark(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split('.');
    bool isNumber = false;
    TMark mark;
    // isNumber stays false unless there are exactly three parts, so a text such as "abc" or
    // "a.b.c.d" gives nothing.
    if (parts.size() == 3) {
        mark.Tag = parts[0];
        mark.Issued = parts[1].toLongLong(&isNumber);
        mark.Signature = parts[2];
    }
    if (!isNumber || mark.Tag.size() != NameTagLength || mark.Signature.size() != SignatureLength)
        return std::nullopt;
    return mark;
}

QByteArray MarkText(const TMark &mark)
{
    return mark.Tag + '.' + QByteArray::number(mark.Issued) + '.' + mark.Signature;
}

} // namespace

// With an empty key, marks last only as long as this object, unless UseKeyFile supplies a key.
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
        // Reads one byte more than it needs, so a file longer than 32 bytes is also taken as
        // damaged.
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
    // NewOnly fails if the file appeared after the exists check, so a key already there is never
    // overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(fresh) != KeyBytes ||
        !file.flush()) {
        *error = file.errorString();
        return false;
    }
    Key = fresh;
    return true;
}

QByteArray TDeviceMarks::NameTag(const QString &nameKey) const
{
    // The "name." prefix keeps this digest's input apart from a signature's input, which begins
    // with the browser's identity.
    return QMessageAuthenticationCode::hash("name." + nameKey.toUtf8(), Key, QCryptographicHash::Sha256)
        .toBase64(Base64)
        .left(NameTagLength);
}

QByteArray TDeviceMarks::Signature(const QByteArray &browser, const QByteArray &tag, qint64 issued,
                                   const QString &nameKey, const QString &passwordDigest) const
{
    // The password digest is upper-cased, so its letter case does not change the signature.
    return QMessageAuthenticationCode::hash(browser + '.' + tag + '.' + QByteArray::number(issued) + '.' +
                                                nameKey.toUtf8() + '.' + passwordDigest.toUpper().toLatin1(),
                                            Key, QCryptographicHash::Sha256)
        .toBase64(Base64)
        .left(SignatureLength);
}

QByteArray TDeviceMarks::Issue(const QString &nameKey, const QString &passwordDigest, const QString &marks) const
{
    const QList<QByteArray> held = marks.toLatin1().split(MarkSeparator);
    // An empty cookie still splits into one empty element, so first() is always there; a missing
    // or ill-sized identity is replaced by a fresh one.
    const QByteArray browser = held.first().size() == BrowserLength ? held.first() : RandomBytes(16).toBase64(Base64);
    const qint64 now = Clock();
    const QByteArray tag = NameTag(nameKey);
    QByteArray value =
        browser + MarkSeparator + MarkText({tag, now, Signature(browser, tag, now, nameKey, passwordDigest)});
    // Starts at one for the new mark, so the cookie holds at most MaxMarks marks.
    int kept = 1;
    for (qsizetype i = 1; i < held.size() && kept < MaxMarks; ++i) {
        const std::optional<TMark> mark = ParseMark(held[i]);
        // Drops the name's earlier mark, which the new one replaces, as well as marks that have
        // expired or are dated after now.
        if (!mark || mark->Tag == tag || now - mark->Issued > ValidForSeconds || mark->Issued > now)
            continue;
        value += MarkSeparator + MarkText(*mark);
        ++kept;
    }
    // Max-Age is 30 × 24 × 3600 = 2592000 seconds, the same as a mark's lifetime.
    return CookieName.toLatin1() + '=' + value + "; Max-Age=" + QByteArray::number(ValidForSeconds) +
           "; Path=/; HttpOnly; SameSite=Strict";
}

QString TDeviceMarks::Check(const QString &marks, const QString &nameKey, const QString &passwordDigest) const
{
    const QList<QByteArray> held = marks.toLatin1().split(MarkSeparator);
    const QByteArray &browser = held.first();
    if (browser.size() != BrowserLength)
        return {};
    const QByteArray tag = NameTag(nameKey);
    for (qsizetype i = 1; i < held.size(); ++i) {
        const std::optional<TMark> mark = ParseMark(held[i]);
        // The first mark with the name's tag decides the result; Issue keeps at most one mark per
        // tag.
        if (!mark || mark->Tag != tag)
            continue;
        const qint64 age = Clock() - mark->Issued;
        if (age < 0 || age > ValidForSeconds)
            return {};
        const QByteArray expected = Signature(browser, tag, mark->Issued, nameKey, passwordDigest);
        // Compared in full whatever differs, so that the time taken tells nothing.
        char differs = 0;
        // ParseMark has already checked that the signature has 22 characters, the same as
        // expected, so every index is in range.
        for (qsizetype c = 0; c < expected.size(); ++c)
            differs = char(differs | (expected[c] ^ mark->Signature[c]));
        return differs == 0 ? QString::fromLatin1(browser + '.' + tag) : QString();
    }
    return {};
}
