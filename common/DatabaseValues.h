#pragma once
// How values travel between the programs and the database, the same on both engines: date-times as
// text of one fixed form (SQLite stores that text, PostgreSQL casts it to TIMESTAMP), booleans as 0 or 1.

#include <QDate>
#include <QDateTime>
#include <QStringView>
#include <QVariant>
#include <optional>

// A date-time as stored text: the programs' own form "YYYY-MM-DD HH:MM:SS.zzz" and every form that
// an engine or an older build wrote or that the readers took: the date alone (midnight); "T" or "t"
// for the blank; the time as HH, HH:MM or HH:MM:SS, the last of them with a fraction after "." or ","
// of any length (cut, not rounded, to the millisecond); 24:00 for the next day's midnight; a
// time-zone suffix "Z", "+HH", "+HHMM" or "+HH:MM" (the clock reading is the one written); blanks
// around it. One parser for every reader of stored times (the statements' date-time fields, the bulk
// read, the joined sign-in times): far cheaper than QDateTime parsing, whose local-time conversion
// also serialises threads.
struct TStoredDateTime {
    QDate Day;
    int MsOfDay = 0;
    // The offset from UTC in seconds that a suffix named; nullopt without one.
    std::optional<int> UtcOffsetSeconds;
};
// nullopt for any other text.
[[nodiscard]] std::optional<TStoredDateTime> ParseStoredDateTime(QStringView text);
// The same for a text read as its UTF-8 bytes, without a conversion to UTF-16.
[[nodiscard]] std::optional<TStoredDateTime> ParseStoredDateTime(QLatin1StringView text);
// A value read from a date-time field: a QDateTime as the driver gave it, anything else as stored
// text; nullopt for NULL and for text of no stored form.
[[nodiscard]] std::optional<TStoredDateTime> StoredDateTimeOfValue(const QVariant &value);
// The text that a date-time of day and msOfDay (0..86399999) is stored as, "YYYY-MM-DD HH:MM:SS.zzz":
// the form every date-time value is bound in. Far cheaper than formatting a QDateTime.
QString StoredDateTimeText(const QDate &day, int msOfDay);
// A date-time as its clock reading in milliseconds (the day's Julian number times a day's
// milliseconds, plus the milliseconds of the day): stored times compared without any local-time
// conversion, which costs a time-zone look-up per value.
inline qint64 ClockMs(const QDate &day, int msOfDay) { return day.toJulianDay() * 86400000 + msOfDay; }
inline qint64 ClockMs(const QDateTime &time) { return ClockMs(time.date(), time.time().msecsSinceStartOfDay()); }

// The length of StoredDateTimeText's text for the years that WriteStoredDateTime covers.
constexpr int StoredDateTimeLength = 23;
// Whether WriteStoredDateTime can write the day: a year of four digits.
inline bool HasFourDigitYear(const QDate &day) { return day.year() >= 1 && day.year() <= 9999; }
// Writes StoredDateTimeText's form into out (StoredDateTimeLength characters), for a day with
// HasFourDigitYear; without making a QString first.
void WriteStoredDateTime(char16_t *out, const QDate &day, int msOfDay);
void WriteStoredDateTime(char *out, const QDate &day, int msOfDay);

// A value as it is bound: date-times and dates as stored text (invalid ones as NULL), booleans as 0
// or 1, everything else as it is.
QVariant DatabaseValue(const QVariant &value);
// A date-time read back (StoredDateTimeOfValue), in local time unless the text named an offset;
// invalid for NULL or other text.
QDateTime DateTimeOfValue(const QVariant &value);
