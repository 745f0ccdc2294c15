#pragma once
// The text work every page does: reading a template, filling its placeholders, cutting a list's row
// template out of it, and the date and month texts the pages show.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>
#include <vector>

// A page template: the file's lines, each ended with CR LF whatever line ends the file had.
// Nothing when the file cannot be read.
std::optional<QString> ReadTemplateFile(const QString &path);

// The templates as ReadTemplateFile gives them, kept in memory while their file stays the same
// (same file, size and times): a page then costs a look at its template's file instead of reading
// and converting it. A template removed, renamed or changed while the program runs shows at once
// (only a rewrite to the same size within one tick of the file system's clock would go unseen).
class TTemplateCache {
public:
    std::optional<QString> Read(const QString &path);

private:
    struct TFileStamp {
        quint64 Device = 0;
        quint64 Inode = 0;
        qint64 Size = 0;
        qint64 Modified = 0; // ns
        qint64 Changed = 0;  // ns
        bool operator==(const TFileStamp &) const = default;
    };
    struct TEntry {
        TFileStamp Stamp;
        QString Text;
    };
    static std::optional<TFileStamp> StampOf(const QString &path);
    std::mutex Lock;
    QHash<QString, TEntry> Entries;
};

// Placeholders are words in square brackets such as "[SID]". Apply fills them all in one pass over
// the text: a value that goes in is never searched again, so a remark that contains "[SID]" stays
// as it was typed and cannot take a value meant for a later placeholder.
class TPlaceholders {
public:
    // Every occurrence of word gets the text, HTML-escaped.
    TPlaceholders &AllText(const QString &word, const QString &text);
    // Each call queues one value for the next occurrence of word, in text order; occurrences beyond
    // the queued values stay in the text. Text is HTML-escaped; Html goes in as it is.
    TPlaceholders &NextText(const QString &word, const QString &text);
    TPlaceholders &NextHtml(const QString &word, const QString &html);

    QString Apply(const QString &text) const;

private:
    struct TFill {
        QString Word;
        bool Every = false;
        QStringList Values;
    };
    TPlaceholders &Set(const QString &word, const QString &html, bool every);
    // A page has a few different words, looked up once per call and per bracket of its text: a
    // comparison of lengths settles most, where a hash would read every character first.
    std::vector<TFill> Fills;
};

// A list page's text around its pair of identical marker comments ("<!--Leave-->"): the head before
// the first marker, the row template between the two, the tail after the second. The markers never
// reach the answer. Without a second marker there is no row template and the tail is what follows
// the first marker; without any marker the whole text is the head.
struct TListTemplate {
    QString Head;
    QString Row;
    QString Tail;

    static TListTemplate Cut(const QString &text, const QString &marker);
};

// A calendar month and the half-open range [Start, EndBound) of its days.
struct TMonth {
    int Year = 0;
    int Month = 0;

    QDateTime Start() const;
    QDateTime EndBound() const;
    // The whole days of the month: the 1st and the last.
    QDate FirstDay() const;
    QDate LastDay() const;
    TMonth Next() const;
    TMonth Previous() const;
    // "2014年3月"
    QString Title() const;
    static TMonth Of(const QDate &date);
};
