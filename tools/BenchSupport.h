#pragma once
// What the benchmark programs share besides their command lines: the output and the waits on the
// event loop.

#include <QString>
#include <QTextStream>
#include <functional>

// The benchmark's report on the standard output.
QTextStream &Out();

// Nanoseconds as seconds with three decimals.
QString Seconds(qint64 ns);

// Runs the event loop until done() holds; false when that takes longer than timeoutMs.
bool WaitFor(const std::function<bool()> &done, int timeoutMs);
