/*
 * Converts date-times between the database's stored text and Qt values. A hand-written writer
 * fills the fixed 23-character form digit by digit, and one templated parser reads every accepted
 * stored form from either UTF-16 or byte text. StoredDateTimeOfValue and DateTimeOfValue build on
 * that parser for values read back, while StoredDateTimeText and DatabaseValue make what is bound.
 * The writer covers only four-digit years; any other year falls back to QDateTime formatting with
 * DateTimeFormat.
 */
#include "DatabaseValues.h"

namespace {

// Used only by StoredDateTimeText for years outside 1..9999; it gives the same layout that
// WriteDateTime writes by hand.
const char *const DateTimeFormat = "yyyy-MM-dd HH:mm:ss.zzz";

// StoredDateTimeText's own form, written by hand for the years it covers.
template <typename Char> void WriteDateTime(Char *out, const QDate &day, int msOfDay)
{
    // Fills digits places from right to left, then advances out: month 3 with 2 digits gives "03".
    // A wider value loses its leading digits, so the year must have four (HasFourDigitYear).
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
    // For msOfDay 45296789: 45296789/3600000 = 12 hours, 45296789/60000 = 754 and 754%60 = 34
    // minutes, 45296%60 = 56 seconds, 45296789%1000 = 789, which gives "12:34:56.789".
    put(msOfDay / 3600000, 2);
    separator(':');
    put(msOfDay / 60000 % 60, 2);
    separator(':');
    put(msOfDay / 1000 % 60, 2);
    separator('.');
    put(msOfDay % 1000, 3);
}

// Char is char16_t or unsigned char, and every comparison goes through char16_t. For byte text,
// only single-byte blanks are trimmed here.
template <typename Char> std::optional<TStoredDateTime> ParseDateTime(const Char *text, qsizetype size)
{
    qsizetype begin = 0;
    qsizetype end = size;
    while (begin < end && QChar::isSpace(char16_t(text[begin])))
        ++begin;
    while (end > begin && QChar::isSpace(char16_t(text[end - 1])))
        --end;
    const Char *const at = text + begin;
    const qsizetype length = end - begin;
    auto is = [at](qsizetype i, char16_t c) { return char16_t(at[i]) == c; };
    auto digit = [at](qsizetype i) {
        const char16_t c = char16_t(at[i]);
        return c >= u'0' && c <= u'9' ? int(c - u'0') : -1;
    };
    // The two digits at i (within the text) as a number; -1 when one is missing or no digit.
    auto twoDigits = [&](qsizetype i) {
        if (i + 2 > length)
            return -1;
        const int tens = digit(i);
        const int ones = digit(i + 1);
        return tens < 0 || ones < 0 ? -1 : tens * 10 + ones;
    };

    // The date sits at fixed places: year 0..3, '-' at 4 and 7, month at 5, day at 8. The year is
    // read as two digit pairs, so a sign or a shorter year fails. A non-digit month or day gives
    // -1, which makes the QDate invalid.
    if (length < 10 || !is(4, u'-') || !is(7, u'-'))
        return std::nullopt;
    const int century = twoDigits(0);
    const int yearOfCentury = twoDigits(2);
    if (century < 0 || yearOfCentury < 0)
        return std::nullopt;
    TStoredDateTime stored;
    stored.Day = QDate(century * 100 + yearOfCentury, twoDigits(5), twoDigits(8));
    if (!stored.Day.isValid())
        return std::nullopt;
    // A date alone is midnight, with MsOfDay 0 and no offset.
    if (length == 10)
        return stored;
    if (!is(10, u' ') && !is(10, u'T') && !is(10, u't'))
        return std::nullopt;

    // The time: hours, then minutes and seconds each when there, the last of them with its fraction.
    qsizetype pos = 11;
    const int hour = twoDigits(pos);
    // Hour 24 passes here only so that the check after the fraction can accept exactly 24:00.
    if (hour < 0 || hour > 24)
        return std::nullopt;
    pos += 2;
    int ms = hour * 3600000;
    int unitMs = 3600000;
    // Minutes and then seconds are each optional, and unitMs keeps the smallest unit read so that
    // the fraction scales it. For "10.25", the fraction is a quarter of an hour, 900000 ms. For
    // "10:30.5", it is half a minute, 30000 ms.
    for (const int nextUnitMs : {60000, 1000}) {
        if (pos >= length || !is(pos, u':'))
            break;
        const int value = twoDigits(pos + 1);
        if (value < 0 || value > 59)
            return std::nullopt;
        ms += value * nextUnitMs;
        unitMs = nextUnitMs;
        pos += 3;
    }
    if (pos < length && (is(pos, u'.') || is(pos, u','))) {
        const qsizetype first = ++pos;
        qint64 numerator = 0;
        qint64 denominator = 1;
        // Nine digits are more than a millisecond needs; the others are only checked.
        for (; pos < length && digit(pos) >= 0; ++pos)
            if (denominator < 1000000000) {
                numerator = numerator * 10 + digit(pos);
                denominator *= 10;
            }
        // A '.' or ',' with no digit after it is rejected.
        if (pos == first)
            return std::nullopt;
        // The fraction is truncated: ".12345" of a second is 12345*1000/100000 = 123 ms.
        ms += int(numerator * unitMs / denominator);
    }
    // 24:00 is the next day's midnight; no later time of hour 24.
    if (hour == 24) {
        // Any minutes, seconds or fraction after hour 24 make ms exceed a full day, and the text
        // is rejected.
        if (ms != 24 * 3600000)
            return std::nullopt;
        stored.Day = stored.Day.addDays(1);
        ms = 0;
    }
    stored.MsOfDay = ms;

    // A suffix is only recorded; MsOfDay stays the clock reading as written.
    if (pos < length && (is(pos, u'Z') || is(pos, u'z'))) {
        stored.UtcOffsetSeconds = 0;
        ++pos;
    } else if (pos < length && (is(pos, u'+') || is(pos, u'-'))) {
        const int sign = is(pos, u'-') ? -1 : 1;
        const int hours = twoDigits(pos + 1);
        if (hours < 0 || hours > 23)
            return std::nullopt;
        pos += 3;
        int minutes = 0;
        // Minutes after the hours are optional: "+08" gives 28800 seconds, and "+0530" or "+05:30"
        // gives 19800. "+05:" with nothing after it fails in twoDigits.
        if (pos < length) {
            if (is(pos, u':'))
                ++pos;
            minutes = twoDigits(pos);
            if (minutes < 0 || minutes > 59)
                return std::nullopt;
            pos += 2;
        }
        stored.UtcOffsetSeconds = sign * (hours * 3600 + minutes * 60);
    }
    // Any characters left after the recognised parts reject the whole text.
    if (pos != length)
        return std::nullopt;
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
    // A byte above 127 at either end may be part of a blank of several bytes (U+3000), which is read
    // as such in UTF-16; inside the text such bytes are no digits and no separators there either.
    if (!text.isEmpty() && (uchar(text.front().toLatin1()) > 127 || uchar(text.back().toLatin1()) > 127))
        return ParseStoredDateTime(QString::fromUtf8(text.data(), text.size()));
    // As unsigned char, bytes above 127 compare as code points 128..255, so they are never read as
    // digits or separators.
    return ParseDateTime(reinterpret_cast<const unsigned char *>(text.data()), text.size());
}

// A QDateTime from the driver keeps its date and clock reading but has no offset recorded; every
// other type is parsed through its toString text.
std::optional<TStoredDateTime> StoredDateTimeOfValue(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime time = value.toDateTime();
        if (!time.isValid())
            return std::nullopt;
        return TStoredDateTime{time.date(), time.time().msecsSinceStartOfDay(), std::nullopt};
    }
    return ParseStoredDateTime(value.toString());
}

QString StoredDateTimeText(const QDate &day, int msOfDay)
{
    // Years outside four digits keep the general formatting.
    if (!HasFourDigitYear(day))
        return QDateTime(day, QTime::fromMSecsSinceStartOfDay(msOfDay)).toString(QLatin1String(DateTimeFormat));
    // The uninitialised 23 characters are all overwritten by WriteStoredDateTime.
    QString text(StoredDateTimeLength, Qt::Uninitialized);
    WriteStoredDateTime(reinterpret_cast<char16_t *>(text.data()), day, msOfDay);
    return text;
}

QVariant DatabaseValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // An invalid date-time is bound as a null QString, so the database receives NULL.
        return dt.isValid() ? QVariant(StoredDateTimeText(dt.date(), dt.time().msecsSinceStartOfDay()))
                            : QVariant(QMetaType::fromType<QString>());
    }
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        return d.isValid() ? QVariant(StoredDateTimeText(d, 0)) : QVariant(QMetaType::fromType<QString>());
    }
    case QMetaType::Bool:
        // Booleans go to the database as the integers 1 and 0 on both engines.
        return value.toBool() ? 1 : 0;
    default:
        return value;
    }
}

QDateTime DateTimeOfValue(const QVariant &value)
{
    // A driver's QDateTime is returned as it was given, with no parsing.
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    const std::optional<TStoredDateTime> stored = StoredDateTimeOfValue(value);
    if (!stored)
        return {};
    const QTime time = QTime::fromMSecsSinceStartOfDay(stored->MsOfDay);
    // The test is on the optional's presence, so "Z" (offset 0) still gives a UTC-based time
    // rather than local time.
    if (stored->UtcOffsetSeconds)
        return QDateTime(stored->Day, time, Qt::OffsetFromUTC, *stored->UtcOffsetSeconds);
    return QDateTime(stored->Day, time);
}
