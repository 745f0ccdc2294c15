#include "DatabaseValues.h"

namespace {

const char *const DateTimeFormat = "yyyy-MM-dd HH:mm:ss.zzz";

// StoredDateTimeText's own form, written by hand for the years it covers.
template <typename Char> void WriteDateTime(Char *out, const QDate &day, int msOfDay)
{
    auto put = [&out](int value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            out[i] = Char('0' + value % 10);
        out += digits;
    };
    auto separator = [&out](char c) { *out++ = Char(c); };
    put(day.year(), 4);
    separator('-');
    put(day.month(), 2);
    separator('-');
    put(day.day(), 2);
    separator(' ');
    put(msOfDay / 3600000, 2);
    separator(':');
    put(msOfDay / 60000 % 60, 2);
    separator(':');
    put(msOfDay / 1000 % 60, 2);
    separator('.');
    put(msOfDay % 1000, 3);
}

template <typename Char> std::optional<TStoredDateTime> ParseDateTime(const Char *text, qsizetype size)
{
    // Digits at the given positions as a number; -1 when one of them is no digit.
    auto number = [text](qsizetype first, qsizetype count) {
        int value = 0;
        for (qsizetype i = first; i < first + count; ++i) {
            const char16_t c = char16_t(text[i]);
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    auto is = [text](qsizetype at, char16_t c) { return char16_t(text[at]) == c; };
    if (size < 10 || !is(4, u'-') || !is(7, u'-'))
        return std::nullopt;
    TStoredDateTime stored;
    stored.Day = QDate(number(0, 4), number(5, 2), number(8, 2));
    if (!stored.Day.isValid())
        return std::nullopt;
    if (size == 10)
        return stored;
    if (size < 19 || (!is(10, u' ') && !is(10, u'T')) || !is(13, u':') || !is(16, u':'))
        return std::nullopt;
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    int ms = 0;
    if (size > 19) {
        const qsizetype digits = size - 20;
        if (!is(19, u'.') || digits < 1)
            return std::nullopt;
        for (qsizetype i = 0; i < digits; ++i)
            if (number(20 + i, 1) < 0)
                return std::nullopt;
        for (qsizetype i = 0; i < 3; ++i)
            ms = ms * 10 + (i < digits ? number(20 + i, 1) : 0);
    }
    stored.MsOfDay = ((hour * 60 + minute) * 60 + second) * 1000 + ms;
    return stored;
}

} // namespace

void WriteStoredDateTime(char16_t *out, const QDate &day, int msOfDay) { WriteDateTime(out, day, msOfDay); }
void WriteStoredDateTime(char *out, const QDate &day, int msOfDay) { WriteDateTime(out, day, msOfDay); }

std::optional<TStoredDateTime> ParseStoredDateTime(QStringView text)
{
    return ParseDateTime(text.utf16(), text.size());
}

std::optional<TStoredDateTime> ParseStoredDateTime(QLatin1StringView text)
{
    // Bytes above 127 are no digits and no separators: they fail the text as in UTF-16.
    return ParseDateTime(reinterpret_cast<const unsigned char *>(text.data()), text.size());
}

QString StoredDateTimeText(const QDate &day, int msOfDay)
{
    // Years outside four digits keep the general formatting.
    if (!HasFourDigitYear(day))
        return QDateTime(day, QTime::fromMSecsSinceStartOfDay(msOfDay)).toString(QLatin1String(DateTimeFormat));
    QString text(StoredDateTimeLength, Qt::Uninitialized);
    WriteStoredDateTime(reinterpret_cast<char16_t *>(text.data()), day, msOfDay);
    return text;
}

QVariant DatabaseValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? QVariant(StoredDateTimeText(dt.date(), dt.time().msecsSinceStartOfDay()))
                            : QVariant(QMetaType::fromType<QString>());
    }
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        return d.isValid() ? QVariant(StoredDateTimeText(d, 0)) : QVariant(QMetaType::fromType<QString>());
    }
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return value;
    }
}

QDateTime DateTimeOfValue(const QVariant &value)
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    const QString text = value.toString().trimmed();
    for (const char *format : {DateTimeFormat, "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(text, QLatin1String(format));
        if (dt.isValid())
            return dt;
    }
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}
