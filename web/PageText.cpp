/*
 * Reads page templates as CR LF text and caches them by path, rechecking the file's stat stamp
 * under one mutex on every read. Fills bracketed placeholders in a single left-to-right pass over
 * the source text, and splits a list template at its markers. Month bounds and titles are derived
 * through QDate, so month and year carry over.
 */
#include "PageText.h"
#include "CodedValues.h"
#include "WebRequest.h"

#include <QFile>

#include <algorithm>
#include <sys/stat.h>
#include <vector>

std::optional<QString> ReadTemplateFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString text = QString::fromUtf8(file.readAll());
    // CR LF pairs become LF before lone CRs do, or each pair would give two line ends: "a\r\nb\rc"
    // becomes "a\nb\nc", gains a final "\n", and ends as "a\r\nb\r\nc\r\n". An empty file stays
    // empty.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    if (!text.isEmpty() && !text.endsWith(u'\n'))
        text += u'\n';
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return text;
}

std::optional<TTemplateCache::TFileStamp> TTemplateCache::StampOf(const QString &path)
{
    struct stat status {};
    // A failed stat, or anything but a regular file (a directory, say), counts as unreadable.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const auto nanoseconds = [](const timespec &time) { return qint64(time.tv_sec) * 1000000000 + time.tv_nsec; };
    return TFileStamp{quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
                      nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

std::optional<QString> TTemplateCache::Read(const QString &path)
{
    // Stamped before reading: a change while the file is read shows as a new stamp next time.
    const std::optional<TFileStamp> stamp = StampOf(path);
    if (!stamp)
        return std::nullopt;
    {
        std::lock_guard guard(Lock);
        const auto entry = Entries.constFind(path);
        if (entry != Entries.constEnd() && entry->Stamp == *stamp)
            return entry->Text;
    }
    // The file is read outside the lock so a slow file holds up no other page. Two requests
    // reading the same file at once both insert, and the later one replaces the earlier.
    std::optional<QString> text = ReadTemplateFile(path);
    std::lock_guard guard(Lock);
    // A file that stats but will not open drops its entry, so no old text outlives it.
    if (text)
        Entries.insert(path, TEntry{*stamp, *text});
    else
        Entries.remove(path);
    return text;
}

TPlaceholders &TPlaceholders::Set(const QString &word, const QString &html, bool every)
{
    auto fill = std::find_if(Fills.begin(), Fills.end(), [&word](const TFill &f) { return f.Word == word; });
    if (fill == Fills.end())
        fill = Fills.insert(Fills.end(), TFill{word, false, {}});
    fill->Every = every;
    // AllText replaces any queued values with its one value. A NextText after AllText keeps that
    // value first in the queue and appends after it.
    if (every)
        fill->Values = QStringList{html};
    else
        fill->Values.append(html);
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
    // Values taken so far, per placeholder.
    std::vector<qsizetype> taken(Fills.size(), 0);
    QString result;
    result.reserve(text.size() + text.size() / 2);
    qsizetype copied = 0;
    qsizetype open = text.indexOf(u'[');
    while (open >= 0) {
        const qsizetype close = text.indexOf(u']', open + 1);
        if (close < 0)
            break;
        // Unless this bracket is filled, the search resumes just after this '['. In "[a[SID]" the
        // unknown word "[a[SID]" is passed over, and "[SID]" is still filled.
        qsizetype next = open + 1;
        // Words of up to 40 characters, brackets included, are looked up: "[SID]" has open 0 and
        // close 4.
        if (close - open < MaxWordLength) {
            const QStringView word = QStringView(text).mid(open, close - open + 1);
            const auto fill = std::find_if(Fills.begin(), Fills.end(),
                                           [word](const TFill &f) { return QStringView(f.Word) == word; });
            if (fill != Fills.end()) {
                qsizetype &count = taken[std::size_t(fill - Fills.begin())];
                // A queued word whose values are used up stays in the text.
                if (fill->Every || count < fill->Values.size()) {
                    result += QStringView(text).mid(copied, open - copied);
                    result += fill->Every ? fill->Values.first() : fill->Values.at(count);
                    ++count;
                    copied = close + 1;
                    next = close + 1;
                }
            }
        }
        // The search continues in text, not in result, so inserted values are never scanned.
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
// Gives the day before next month's first: February 2024 gives the 29th.
QDate TMonth::LastDay() const { return FirstDay().addMonths(1).addDays(-1); }

TMonth TMonth::Next() const { return Of(FirstDay().addMonths(1)); }
TMonth TMonth::Previous() const { return Of(FirstDay().addMonths(-1)); }

QString TMonth::Title() const { return QStringLiteral("%1年%2月").arg(Year).arg(Month); }

TMonth TMonth::Of(const QDate &date) { return TMonth{date.year(), date.month()}; }
