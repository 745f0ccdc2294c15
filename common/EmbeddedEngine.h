#pragma once
// The embedded engine's process-wide settings, made before the first database is opened.

// Switches off the engine's memory statistics: kept up under one process-wide lock that every
// conversion of a text column takes, they serialise the queries of all threads. False when the
// engine was already in use (the setting then stays as it was).
[[nodiscard]] bool PrepareEmbeddedEngine();
