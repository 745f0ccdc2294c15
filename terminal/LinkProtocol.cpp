/*
 * Implements the shared helpers of the link protocol: messages go out as compact JSON texts handed
 * to FrameMessage, received texts are accepted only as JSON objects, times travel as fixed
 * 19-character texts parsed by hand, and stored records travel as five- or six-entry arrays. The
 * connect proofs are HMAC-SHA256 values over random nonces, keyed with the communication
 * password's decimal digits. The field readers give nullopt instead of a default, so each caller
 * decides whether a missing or malformed field breaks the protocol.
 */
#include "LinkProtocol.h"

#include "MessageFraming.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <cmath>
#include <limits>

namespace Link {

QByteArray Encode(const QJsonObject &message)
{
    return FrameMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

std::optional<QJsonObject> Decode(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString TimeText(const QDateTime &time) { return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

namespace {
// The number of count digits at position; -1 when any is not a digit.
int Digits(const QString &text, int position, int count)
{
    int value = 0;
    for (int i = position; i < position + count; ++i) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}
} // namespace

std::optional<QDateTime> ParseTime(const QString &text)
{
    // Parsed by hand: a record read carries up to a million of them.
    if (text.size() != 19 || text.at(4) != u'-' || text.at(7) != u'-' || text.at(10) != u' ' || text.at(13) != u':' ||
        text.at(16) != u':')
        return std::nullopt;
    // A non-digit gives -1, which puts a month, day or time field out of range and so fails the
    // validity check below; 2026-02-30 10:00:00 fails too, because that date does not exist.
    const QDate date(Digits(text, 0, 4), Digits(text, 5, 2), Digits(text, 8, 2));
    const QTime time(Digits(text, 11, 2), Digits(text, 14, 2), Digits(text, 17, 2));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The QDateTime takes local time with no zone, as terminals keep their clocks.
    return QDateTime(date, time);
}

namespace {
// Record numbers travel as JSON numbers, exact up to 2^53.
constexpr double MaxRecordNumber = 9007199254740992.0;

std::optional<qint64> RecordNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Fractions, negatives and values past 2^53 are refused: 12.5 or -1 give nullopt, and 42 gives
    // 42.
    if (number != std::floor(number) || number < 0 || number > MaxRecordNumber)
        return std::nullopt;
    return qint64(number);
}
} // namespace

QJsonArray RecordArray(const TRecord &record, bool withNumber)
{
    // The time goes out in its text form; the record number, when sent, is appended as a JSON
    // double, which is exact within the 2^53 that RecordNumber accepts back.
    QJsonArray fields{record.Enroll, record.VerifyMode, record.InOutMode, TimeText(record.Time), record.WorkCode};
    if (withNumber)
        fields.append(double(record.Number));
    return fields;
}

std::optional<TRecord> ReadRecordArray(const QJsonArray &fields)
{
    // Entry 3 is not type-checked here: a non-text value reads as an empty string, which ParseTime
    // refuses.
    if ((fields.size() != 5 && fields.size() != 6) || !fields[0].isString() || !fields[1].isDouble() ||
        !fields[2].isDouble() || !fields[4].isDouble())
        return std::nullopt;
    const auto time = ParseTime(fields[3].toString());
    // A five-entry record has no number and gets 0, the value for not known.
    const auto number = fields.size() == 6 ? RecordNumber(fields[5]) : std::optional<qint64>(0);
    if (!time || !number)
        return std::nullopt;
    return TRecord{fields[0].toString(), fields[1].toInt(), fields[2].toInt(), *time, fields[4].toInt(), *number};
}

QString NewNonce()
{
    // Four 32-bit words of system randomness, 16 bytes in all, give a 32-character hex nonce.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

QString PasswordProof(int password, const QString &nonce)
{
    // The nonce is the message and the password's decimal text is the key, so a password of 1234
    // keys the MAC with the four characters 1234; the hex result is 64 characters long.
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(nonce.toUtf8(), QByteArray::number(password), QCryptographicHash::Sha256)
            .toHex());
}

QString TerminalProof(int password, const QString &controlNonce, const QString &terminalNonce)
{
    // The prefix, and the order control nonce then terminal nonce, make this MAC message differ
    // from the message of any PasswordProof built from the terminal's nonce alone.
    return PasswordProof(password, QStringLiteral("terminal ") + controlNonce + u' ' + terminalNonce);
}

std::optional<qint64> NumberField(const QJsonObject &message, QLatin1String key)
{
    return RecordNumber(message.value(key));
}

std::optional<int> IntField(const QJsonObject &message, QLatin1String key)
{
    const QJsonValue value = message.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Whole numbers outside the int range are refused rather than wrapped.
    if (number != std::floor(number) || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(number);
}

std::optional<QString> TextField(const QJsonObject &message, QLatin1String key)
{
    const QJsonValue value = message.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace Link
