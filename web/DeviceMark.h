#pragma once
// The marks a browser gets with its logins: each says, under the program's own secret, that this
// browser logged in with a login name while the account had its present password. The login's waits
// let a marked browser through those that failures elsewhere caused, so that an employee's own
// browser is never kept out by somebody guessing his password. A browser holds its marks in one
// cookie, with an identity of its own and the marks of the MaxMarks names that logged in there most
// recently (a computer shared by the whole staff keeps the budget of its request head); a login of
// another name, posted from anywhere, leaves a browser's marks alone. A password change or reset
// voids every mark of the account. The secret lives in the data folder, so that marks outlive a
// restart.

#include <QByteArray>
#include <QString>
#include <functional>

class TDeviceMarks {
public:
    // Seconds since the epoch; tests give their own.
    using TClock = std::function<qint64()>;

    static const QString KeyFileName;
    static const QString CookieName;
    static constexpr qint64 ValidForSeconds = qint64(30) * 24 * 3600;
    static constexpr int MaxMarks = 64;

    // key: the secret marks are signed with; empty: a random one, until UseKeyFile.
    explicit TDeviceMarks(QByteArray key = {}, TClock clock = {});

    // Takes the secret from the file at path, which is made (readable by its owner only) with a new
    // one when missing. False, with the reason, when it can be neither read nor made: the secret of
    // this run stays. Called before the marks are used.
    bool UseKeyFile(const QString &path, QString *error);

    // The Set-Cookie value that gives the browser, whose cookie CookieName held marks (empty: none), a
    // new mark for nameKey (the name as the login compares it), bound to the account's stored password
    // digest: the most recent first, that name's earlier mark and expired ones dropped, at most
    // MaxMarks.
    QByteArray Issue(const QString &nameKey, const QString &passwordDigest, const QString &marks) const;
    // What identifies the browser for nameKey when marks, its cookie CookieName, hold an unexpired mark
    // given for nameKey while its password digest was passwordDigest; empty text otherwise.
    QString Check(const QString &marks, const QString &nameKey, const QString &passwordDigest) const;

private:
    // The part of a mark that stands for the login name; it does not give the name away.
    QByteArray NameTag(const QString &nameKey) const;
    QByteArray Signature(const QByteArray &browser, const QByteArray &tag, qint64 issued, const QString &nameKey,
                         const QString &passwordDigest) const;

    QByteArray Key;
    TClock Clock;
};
