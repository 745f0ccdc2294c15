#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

class QCommandLineParser;

// A TCP port that nobody listens on just now, on any address. It is drawn below the kernel's
// range of automatic ports, so that no emulator or outgoing connection of a test running in
// parallel is handed the same port between this probe and the test's own bind.
quint16 FreeTcpPort();

// A benchmark's --port-base BASE: the ports it opens for others to reach are BASE, BASE+1, ... in
// the order it opens them, so that benchmarks run side by side can be kept apart; without it each is
// a free one (FreeTcpPort). Listeners that nobody is told of keep the kernel's automatic ports.
void AddPortBaseOption(QCommandLineParser &parser);
// After parsing: what is wrong with the value, or nullopt.
std::optional<QString> ReadPortBase(const QCommandLineParser &parser);
// The port of the benchmark's next listener.
quint16 NextBenchPort();
