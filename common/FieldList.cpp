/*
 * Escapes, splits and joins comma-separated fields in which commas, backslashes and CR, LF and TAB
 * are written as backslash escapes. EscapeField and JoinFields write the format; TryGetField and
 * TrySplitFields read it, both using AppendEscaped to undo each escape.
 */
#include "FieldList.h"

QString EscapeField(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case ',':
            result += QLatin1String("\\,");
            break;
        case '\\':
            result += QLatin1String("\\\\");
            break;
        case '\r':
            result += QLatin1String("\\r");
            break;
        case '\n':
            result += QLatin1String("\\n");
            break;
        case '\t':
            result += QLatin1String("\\t");
            break;
        default:
            result += c;
        }
    }
    return result;
}

namespace {

// The byte that the escape letter after a backslash stands for; any other letter stands for nothing.
void AppendEscaped(QString &field, QChar letter)
{
    switch (letter.unicode()) {
    case ',':
        field += u',';
        break;
    case '\\':
        field += u'\\';
        break;
    case 'r':
        field += u'\r';
        break;
    case 'n':
        field += u'\n';
        break;
    case 't':
        field += u'\t';
        break;
    default:
        break;
    }
}

} // namespace

std::optional<QString> TryGetField(const QString &line, int n)
{
    // UTF-16 code units behave as the bytes would: every escape character is ASCII, and no unit of a
    // non-ASCII character equals one.
    QString result;
    // Fields are counted from 1 as commas pass; characters of other fields are skipped along with
    // their escapes, so "a\,b,c" with n = 2 gives "c" and an escaped comma never counts.
    int field = 1;
    const qsizetype size = line.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = line.at(i);
        if (c == u'\\') {
            ++i;
            if (field != n)
                continue;
            // A lone backslash at the end of the line is malformed only when it ends the requested
            // field; elsewhere the loop just ends.
            if (i >= size)
                return std::nullopt;
            AppendEscaped(result, line.at(i));
        } else if (c == u',') {
            // Scanning stops at the comma after field n; a field beyond the last comma stays
            // empty.
            if (++field > n)
                break;
        } else if (field == n) {
            result += c;
        }
    }
    return result;
}

QString GetField(const QString &line, int n) { return TryGetField(line, n).value_or(QString()); }

std::optional<QStringList> TrySplitFields(const QString &line)
{
    QStringList fields;
    QString field;
    const qsizetype size = line.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = line.at(i);
        if (c == u'\\') {
            if (++i >= size)
                return std::nullopt;
            AppendEscaped(field, line.at(i));
        } else if (c == u',') {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field is added after the loop, so "" gives one empty field and "a," gives "a" and
    // "".
    fields << field;
    return fields;
}

QString JoinFields(const QStringList &fields)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += u',';
        // Escaping each field lets TrySplitFields give back the same list.
        line += EscapeField(fields.at(i));
    }
    return line;
}
