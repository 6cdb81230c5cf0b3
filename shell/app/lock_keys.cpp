/*
 * Asks the X server whether a named keyboard indicator is lit; without X11 support or an X11
 * connection the answer is no value.
 */
#include "shell/app/lock_keys.h"

#include <QGuiApplication>

#ifdef ZORVANE_HAVE_X11
// Xlib's macros (None, Bool, KeyPress, ...) clash with Qt's names: nothing of Qt follows.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace zorvane {

std::optional<bool> LockKeyState(LockKey key) {
#ifdef ZORVANE_HAVE_X11
    // The interface is null when Qt runs on another platform plugin, such as Wayland.
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    Display* display = x11 != nullptr ? x11->display() : nullptr;
    if (display == nullptr)
        return std::nullopt;
    const char* name = key == LockKey::Caps  ? "Caps Lock"
                       : key == LockKey::Num ? "Num Lock"
                                             : "Scroll Lock";
    // True looks up existing atoms only. An unknown name gives 0, and the test below then skips
    // the keyboard query.
    const Atom atom = XInternAtom(display, name, True);
    int on = 0;
    if (atom == 0 || !XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr))
        return std::nullopt;
    return on != 0;
#else
    (void)key;
    return std::nullopt;
#endif
}

} // namespace zorvane
