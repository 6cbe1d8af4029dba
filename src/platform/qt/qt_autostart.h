#pragma once

#include <QString>

// The user's autostart entry, $XDG_CONFIG_HOME/autostart/quorvel.desktop
// (~/.config when XDG_CONFIG_HOME is unset), which desktop sessions run at
// log-on.
QString AutostartEntryPath();

// Writes strEntry there, replacing an older one whole; false on failure.
bool WriteAutostartEntry(const QByteArray& strEntry);

// True when no entry is left (also when there was none).
bool RemoveAutostartEntry();
