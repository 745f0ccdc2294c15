#include "PageText.h"
#include "CodedValues.h"
#include "WebRequest.h"

#include <QFile>

std::optional<QString> ReadTemplateFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    if (!text.isEmpty() && !text.endsWith(u'\n'))
        text += u'\n';
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return text;
}

TPlaceholders &TPlaceholders::Set(const QString &word, const QString &html, bool every)
{
    TFill &fill = Fills[word];
    fill.Every = every;
    if (every)
        fill.Values = QStringList{html};
    else
        fill.Values.append(html);
    return *this;
}

TPlaceholders &TPlaceholders::AllText(const QString &word, const QString &text)
{
    return Set(word, HtmlEscape(text), true);
}
TPlaceholders &TPlaceholders::NextText(const QString &word, const QString &text)
{
    return Set(word, HtmlEscape(text), false);
}
TPlaceholders &TPlaceholders::NextHtml(const QString &word, const QString &html) { return Set(word, html, false); }

QString TPlaceholders::Apply(const QString &text) const
{
    // Placeholder words are short; a longer bracket pair is ordinary text.
    constexpr qsizetype MaxWordLength = 40;
    QHash<QString, qsizetype> used;
    QString result;
    result.reserve(text.size() + text.size() / 2);
    qsizetype copied = 0;
    qsizetype open = text.indexOf(u'[');
    while (open >= 0) {
        const qsizetype close = text.indexOf(u']', open + 1);
        if (close < 0)
            break;
        qsizetype next = open + 1;
        if (close - open < MaxWordLength) {
            const QString word = text.mid(open, close - open + 1);
            const auto fill = Fills.constFind(word);
            if (fill != Fills.constEnd()) {
                qsizetype &count = used[word];
                if (fill->Every || count < fill->Values.size()) {
                    result += QStringView(text).mid(copied, open - copied);
                    result += fill->Every ? fill->Values.first() : fill->Values.at(count);
                    ++count;
                    copied = close + 1;
                    next = close + 1;
                }
            }
        }
        open = text.indexOf(u'[', next);
    }
    result += QStringView(text).mid(copied);
    return result;
}

TListTemplate TListTemplate::Cut(const QString &text, const QString &marker)
{
    TListTemplate list;
    const qsizetype first = text.indexOf(marker);
    if (first < 0) {
        list.Head = text;
        return list;
    }
    list.Head = text.left(first);
    const qsizetype rowStart = first + marker.size();
    const qsizetype second = text.indexOf(marker, rowStart);
    if (second < 0) {
        list.Tail = text.mid(rowStart);
        return list;
    }
    list.Row = text.mid(rowStart, second - rowStart);
    list.Tail = text.mid(second + marker.size());
    return list;
}

QDateTime TMonth::Start() const { return QDateTime(FirstDay(), QTime(0, 0)); }
QDateTime TMonth::EndBound() const { return Start().addMonths(1); }
QDate TMonth::FirstDay() const { return QDate(Year, Month, 1); }
QDate TMonth::LastDay() const { return FirstDay().addMonths(1).addDays(-1); }

TMonth TMonth::Stepped(int ch) const
{
    if (ch == 1)
        return Of(FirstDay().addMonths(-1));
    if (ch == 2)
        return Of(FirstDay().addMonths(1));
    return *this;
}

QString TMonth::Title() const { return QStringLiteral("%1年%2月").arg(Year).arg(Month); }

TMonth TMonth::Of(const QDate &date) { return TMonth{date.year(), date.month()}; }
