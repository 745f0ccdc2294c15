#pragma once
// A clock for waits and time-outs that the wall clock's changes do not move.

#include <QtGlobal>

// Milliseconds since the program's first look at this clock, which never goes back.
qint64 SteadyMilliseconds();
