#pragma once
// Programs that can run without a screen (the server on a host without one) pick the offscreen
// platform themselves instead of aborting in the platform plugin.

#include <QString>

enum class TDisplayState {
    Usable,  // a display server admitted a connection
    None,    // no display named, or none answers
    Refused, // the X server refused this client (no authorization)
};

// What DISPLAY or WAYLAND_DISPLAY names: a Wayland server that accepts a connection, or an X server
// that admits this client in the protocol's connection set-up (with the user's authority file).
TDisplayState DisplayState();
bool DisplayReachable();

// Why the programs' windows cannot be shown: no display named, none answering, or one refusing this
// client ("没有可用的显示（DISPLAY、WAYLAND_DISPLAY）"); empty when a display can be used or
// QT_QPA_PLATFORM names the platform.
QString DisplayProblem();

// Before the application object: when QT_QPA_PLATFORM is unset and no display can be used, sets it to
// offscreen and returns the line that says why (the caller logs it once the application has its
// name); empty when the platform is left as it is.
QString UseOffscreenWithoutDisplay();
