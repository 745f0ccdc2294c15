#pragma once
// Programs that can run without a screen (the server on a host without one) pick the offscreen
// platform themselves instead of aborting in the platform plugin.

// True when DISPLAY or WAYLAND_DISPLAY names a display server that accepts a connection.
bool DisplayReachable();

// Before the application object: when QT_QPA_PLATFORM is unset and no display is reachable, sets it
// to offscreen and returns true (the caller says so in its log once the application has its name).
bool UseOffscreenWithoutDisplay();
