#pragma once

// What kind of desktop session the program runs in, and the session-bus services of the free
// desktops that the X11 backend uses beside the X server.

#include <QByteArray>
#include <QString>

class QDBusConnection;

namespace snipvault {

enum TDesktopSession {
    dsX11, // Qt on an X server of an X11 session: everything works
    dsXWayland, // Qt on the X server of a Wayland session: keys reach X programs only
    dsWayland, // Qt on the Wayland compositor itself
    dsOther, // no desktop (offscreen, minimal)
};

// The session from Qt's platform name and the session's environment (WAYLAND_DISPLAY,
// XDG_SESSION_TYPE).
TDesktopSession DetectDesktopSession(const QString& pPlatformName,
    const QByteArray& pWaylandDisplay, const QByteArray& pSessionType);
// The same for this process.
TDesktopSession CurrentDesktopSession();

// True when a StatusNotifier host is registered on pBus: Qt then shows the tray icon as a
// StatusNotifierItem, whose clicks arrive as single activations only.
bool HasStatusNotifierHost(const QDBusConnection& pBus);

// Sends a notification through org.freedesktop.Notifications on pBus without waiting for it;
// false when the bus is not there.
bool SendDesktopNotification(
    const QDBusConnection& pBus, const QString& pTitle, const QString& pText);

} // namespace snipvault
