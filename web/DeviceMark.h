#pragma once
// The marks a browser gets with its logins: one cookie per login name, saying, under the program's
// own secret, that this browser logged in with that name while the account had its present password.
// The login's waits let a marked browser through those that failures elsewhere caused, so that an
// employee's own browser is never kept out by somebody guessing his password. A browser may hold
// marks for several names (a shared computer), and a login of another name, posted from anywhere,
// leaves them alone. A password change or reset voids every mark of the account. The secret lives in
// the data folder, so that marks outlive a restart.

#include <QByteArray>
#include <QString>
#include <functional>

class TDeviceMarks {
public:
    // Seconds since the epoch; tests give their own.
    using TClock = std::function<qint64()>;

    static const QString KeyFileName;
    static constexpr qint64 ValidForSeconds = qint64(30) * 24 * 3600;

    // key: the secret marks are signed with; empty: a random one, until UseKeyFile.
    explicit TDeviceMarks(QByteArray key = {}, TClock clock = {});

    // Takes the secret from the file at path, which is made (readable by its owner only) with a new
    // one when missing. False, with the reason, when it can be neither read nor made: the secret of
    // this run stays. Called before the marks are used.
    bool UseKeyFile(const QString &path, QString *error);

    // The name of the cookie that holds the mark of nameKey (the name as the login compares it); it
    // does not give the name away.
    QString CookieFor(const QString &nameKey) const;
    // The Set-Cookie value of a new mark for nameKey, bound to the account's stored password digest.
    QByteArray Issue(const QString &nameKey, const QString &passwordDigest) const;
    // What identifies the browser when mark, the value of CookieFor(nameKey), is an unexpired mark
    // given for nameKey while its password digest was passwordDigest; empty text otherwise.
    QString Check(const QString &mark, const QString &nameKey, const QString &passwordDigest) const;

private:
    QByteArray Signature(const QByteArray &browser, qint64 issued, const QString &nameKey,
                         const QString &passwordDigest) const;

    QByteArray Key;
    TClock Clock;
};
