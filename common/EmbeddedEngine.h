#pragma once
// The embedded engine's process-wide settings, made before the first database is opened.

// Switches off the engine's memory statistics: kept up under one process-wide lock that every
// allocation of a statement takes (a text column's conversion, a joined text's growth), they
// serialise the queries of all threads. The connection layer calls it before it opens an SQLite
// database; only the first call acts, and when the engine was already in use it says so on
// standard error (the setting then stays as it was).
void PrepareEmbeddedEngine();
