#pragma once
// A configuration file of sections and "key=value" lines. Values are read exactly as written (no
// quoting rules, no trimming), so that a value like " 1" stays different from "1". Writing keeps the
// lines it does not change and leaves the file readable by its owner only, since it may hold a
// database password.

#include <QString>
#include <QStringList>

class TIniFile {
public:
    explicit TIniFile(const QString &fileName);

    // The value of key in section, or an empty text. Section and key names ignore case.
    QString ReadString(const QString &section, const QString &key) const;
    void WriteString(const QString &section, const QString &key, const QString &value);
    // Writes the file back; false (with ErrorText) when it could not be written.
    [[nodiscard]] bool Save();
    QString ErrorText() const { return Error; }

private:
    // Index of the section's header line, or -1.
    qsizetype FindSection(const QString &section) const;
    // Index of the key's line inside the section starting at header, or -1.
    qsizetype FindKey(qsizetype header, const QString &key) const;
    qsizetype SectionEnd(qsizetype header) const;

    QString FileName;
    QStringList Lines;
    QString Error;
};
