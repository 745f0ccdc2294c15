#pragma once

#include <QtGlobal>

// A TCP port that nobody listens on just now, on any address. It is drawn below the kernel's
// range of automatic ports, so that no emulator or outgoing connection of a test running in
// parallel is handed the same port between this probe and the test's own bind.
quint16 FreeTcpPort();
