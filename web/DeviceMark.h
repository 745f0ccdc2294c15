#pragma once
// The mark a browser gets with each login: a cookie saying, under the program's own secret, that
// this browser logged in with a login name. The login's waits let a marked browser through those
// that failures elsewhere caused, so that an employee's own browser is never kept out by somebody
// guessing his password. The mark holds no name: it is checked against the name being tried.

#include <QByteArray>
#include <QString>
#include <functional>

class TDeviceMarks {
public:
    // Seconds since the epoch; tests give their own.
    using TClock = std::function<qint64()>;

    static const QString CookieName;
    static constexpr qint64 ValidForSeconds = qint64(30) * 24 * 3600;

    // key: the secret marks are signed with; empty: a random one of this run of the program.
    explicit TDeviceMarks(QByteArray key = {}, TClock clock = {});

    // The Set-Cookie value of a new mark for nameKey (the name as the login compares it).
    QByteArray Issue(const QString &nameKey) const;
    // What identifies the browser when mark, a cookie's value, is an unexpired mark given for
    // nameKey; empty text otherwise.
    QString Check(const QString &mark, const QString &nameKey) const;

private:
    QByteArray Signature(const QByteArray &browser, qint64 issued, const QString &nameKey) const;

    QByteArray Key;
    TClock Clock;
};
