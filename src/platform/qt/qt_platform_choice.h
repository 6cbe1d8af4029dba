#pragma once

// Chooses Qt's window system before the application object is made, unless
// QT_QPA_PLATFORM already names one: X11 (through XWayland in a Wayland
// session) wherever an X display is given, because only there can the
// client place its popups in the screen's corner, keep its window on top
// and back where it was hidden, and let the sharing check see the desktop's
// windows; natively on Wayland only where no X display exists at all.
void ChooseQtPlatform();
