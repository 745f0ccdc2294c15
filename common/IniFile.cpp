/*
 * Holds an INI file as its list of lines, which readers search and writers edit in place before
 * Save writes them all back. FindSection and SectionEnd mark out a section, and FindKey searches
 * only inside those bounds. Lines that are neither headers nor keys, such as comments, pass
 * through unchanged.
 */
#include "IniFile.h"

#include <QFile>
#include <QSaveFile>

namespace {

bool IsSectionHeader(const QString &line) { return line.trimmed().startsWith(u'['); }

QString SectionName(const QString &line)
{
    const QString trimmed = line.trimmed();
    const qsizetype end = trimmed.indexOf(u']');
    // "[ Main ]" gives "Main"; without ']' the rest of the line after '[' is the name.
    return trimmed.mid(1, end < 0 ? -1 : end - 1).trimmed();
}

} // namespace

TIniFile::TIniFile(const QString &fileName) : FileName(fileName)
{
    QFile file(fileName);
    // A missing or unreadable file leaves no lines: every read is empty and Save creates the file.
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    Lines = text.split(u'\n');
    // The newline that ends the last line would leave an empty element; dropping it stops Save
    // from adding a blank line on each round.
    if (!Lines.isEmpty() && Lines.last().isEmpty())
        Lines.removeLast();
}

qsizetype TIniFile::FindSection(const QString &section) const
{
    for (qsizetype i = 0; i < Lines.size(); ++i)
        if (IsSectionHeader(Lines[i]) && SectionName(Lines[i]).compare(section, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

qsizetype TIniFile::SectionEnd(qsizetype header) const
{
    qsizetype i = header + 1;
    while (i < Lines.size() && !IsSectionHeader(Lines[i]))
        ++i;
    return i;
}

qsizetype TIniFile::FindKey(qsizetype header, const QString &key) const
{
    const qsizetype end = SectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const qsizetype equals = Lines[i].indexOf(u'=');
        // equals > 0 skips lines starting with '=', which name no key.
        if (equals > 0 && Lines[i].left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TIniFile::ReadString(const QString &section, const QString &key) const
{
    const qsizetype header = FindSection(section);
    if (header < 0)
        return {};
    const qsizetype line = FindKey(header, key);
    // The value begins after the first '=', so it may itself hold '='.
    return line < 0 ? QString() : Lines[line].mid(Lines[line].indexOf(u'=') + 1);
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    // A line break inside a value would start a new key; such values are written on one line.
    QString flat = value;
    flat.replace(u'\r', u' ').replace(u'\n', u' ');
    const QString line = key + u'=' + flat;
    qsizetype header = FindSection(section);
    if (header < 0) {
        // A new section goes at the end, after one blank line unless the file already ends with
        // one.
        if (!Lines.isEmpty() && !Lines.last().trimmed().isEmpty())
            Lines << QString();
        Lines << u'[' + section + u']' << line;
        return;
    }
    const qsizetype existing = FindKey(header, key);
    if (existing >= 0) {
        Lines[existing] = line;
        return;
    }
    qsizetype insertAt = SectionEnd(header);
    // A new key goes after the section's last non-blank line, which keeps the blank lines that
    // separate it from the next header.
    while (insertAt > header + 1 && Lines[insertAt - 1].trimmed().isEmpty())
        --insertAt;
    Lines.insert(insertAt, line);
}

bool TIniFile::Save()
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file in place.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly)) {
        Error = file.errorString();
        return false;
    }
    // The owner-only permissions are set before any content is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (const QString &line : std::as_const(Lines))
        file.write(line.toUtf8() + '\n');
    if (!file.commit()) {
        Error = file.errorString();
        return false;
    }
    return true;
}
