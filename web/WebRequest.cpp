/*
 * Looks up parameters and cookies by a linear search of the request's lists, checks them for
 * control characters, builds the three kinds of answer, and gives the trimming and HTML escaping
 * the pages use.
 */
#include "WebRequest.h"
#include "DecimalNumber.h"

#include <algorithm>

QString TWebRequest::Param(const QString &name) const
{
    // The first pair wins: with ("a","1") before ("a","2"), Param("a") is "1".
    for (const auto &[key, value] : Parameters)
        if (key == name)
            return value;
    return {};
}

QString TWebRequest::TrimmedParam(const QString &name) const { return TrimBlanks(Param(name)); }

int TWebRequest::IntParam(const QString &name) const { return DecimalNumberOr(Param(name), 0); }

QString TWebRequest::Cookie(const QString &name) const
{
    for (const auto &[key, value] : Cookies)
        if (key == name)
            return value;
    return {};
}

bool TWebRequest::HasControlCharacter() const
{
    const auto control = [](const QString &text) {
        // Other_Control is the Unicode Cc category (C0, DEL and C1); names are checked as well as
        // values.
        return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
    };
    return std::any_of(Parameters.cbegin(), Parameters.cend(),
                       [&control](const auto &pair) { return control(pair.first) || control(pair.second); });
}

TWebAnswer TWebAnswer::Page(const QString &text)
{
    TWebAnswer answer;
    answer.Body = text.toUtf8();
    return answer;
}

TWebAnswer TWebAnswer::Redirect(const QString &location)
{
    TWebAnswer answer;
    // A redirect carries no body, only the status and Location.
    answer.Status = 302;
    answer.Location = location;
    return answer;
}

TWebAnswer TWebAnswer::Empty() { return TWebAnswer(); }

QString TrimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Every code point up to 0x20 counts, so "\t ab \r\n" gives "ab" and text of blanks only gives
    // empty text.
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

QString HtmlEscape(const QString &text)
{
    QString result;
    result.reserve(text.size());
    // The single quote is escaped as well, so the result can stand in an attribute quoted either
    // way.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            result += QLatin1String("&amp;");
            break;
        case '<':
            result += QLatin1String("&lt;");
            break;
        case '>':
            result += QLatin1String("&gt;");
            break;
        case '"':
            result += QLatin1String("&quot;");
            break;
        case '\'':
            result += QLatin1String("&#39;");
            break;
        default:
            result += c;
        }
    }
    return result;
}
