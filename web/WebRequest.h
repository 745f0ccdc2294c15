#pragma once
// One HTTP request as the pages see it, and the answer a page gives. Independent of the HTTP library,
// so that tests and the dispatcher work with plain values.

#include "WalGroupSync.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

struct TWebRequest {
    QString Method; // GET, POST, HEAD
    QString Path;   // the decoded document path, without the query string
    // The query's name=value pairs, then those of a form body, in their order.
    QList<QPair<QString, QString>> Parameters;
    QString ClientAddress;
    // The cookies the browser sent, name and value.
    QList<QPair<QString, QString>> Cookies;

    // The value of the first pair with that name, or empty text.
    QString Param(const QString &name) const;
    // The value with every character up to a blank (blanks and control characters) cut from both ends.
    QString TrimmedParam(const QString &name) const;
    // The value as a decimal integer; 0 when empty or not a number.
    int IntParam(const QString &name) const;
    // The value of the first cookie with that name, or empty text.
    QString Cookie(const QString &name) const;
    // True when a parameter's name or value holds a control character (NUL, CR, LF, ESC, DEL, C1):
    // nothing a person types into a field, and what the engines store or compare unlike each other.
    bool HasControlCharacter() const;
};

struct TWebAnswer {
    int Status = 200;
    QByteArray Body;
    // Sent after Body, in order, without a copy: large parts that answers share (the replacement
    // form's list of every employee) are held once however many answers carry them.
    QList<QByteArray> Parts;
    QByteArray ContentType = "text/html; charset=utf-8";
    QString Location;     // a redirect's target, relative
    QByteArray SetCookie; // a cookie for the browser to keep, as the Set-Cookie header gives it
    // Static files only: every page may show an employee's data, and a browser must not keep it
    // for the next user of the computer.
    bool Cacheable = false;
    // The page's commits whose disk sync nobody waited for: the answer leaves only once the ticket
    // says they are on the disk, and is the database error page when it says their sync failed.
    TSyncTicket Sync;

    static TWebAnswer Page(const QString &text);
    static TWebAnswer Redirect(const QString &location);
    // Status 200 without a body: what the site answers a request it has nothing for.
    static TWebAnswer Empty();
};

// Cuts every character up to U+0020 (blanks and control characters) from both ends.
QString TrimBlanks(const QString &text);

// The text made safe to stand in HTML content or in a quoted attribute.
QString HtmlEscape(const QString &text);
