#pragma once
// The escaped comma list: the line format of the manager-server protocol, the web control message and
// the monthly statistics file. Fields are separated by ","; inside a field "," "\" CR LF TAB are written
// "\," "\\" "\r" "\n" "\t". The routines work on the UTF-8 bytes, where no multi-byte character holds
// an ASCII byte.

#include <QString>
#include <QStringList>
#include <optional>

QString EscapeField(const QString &text);

// Field n (counted from 1) with its escapes undone; empty when the list has fewer fields or n < 1.
// An escape letter other than the five drops both bytes. nullopt when the requested field ends the
// line with a lone backslash (a malformed list).
[[nodiscard]] std::optional<QString> TryGetField(const QString &line, int n);

// As TryGetField, reading a malformed field as empty text.
QString GetField(const QString &line, int n);

// Every field of the list in order, each as GetField gives it; nullopt when the list ends with a lone
// backslash (a malformed list). One pass, for long lists.
[[nodiscard]] std::optional<QStringList> TrySplitFields(const QString &line);

// Escapes each field and joins them with ",". Numbers pass through unchanged.
QString JoinFields(const QStringList &fields);
