#!/usr/bin/python3
"""Stand-ins for NetworkManager and logind on the (test's own) system bus.

Both names are owned on one connection, so what they send reaches a client
in the order it was sent. Each object has a test interface, org.quorvel.Test,
through which the test moves it:

  NetworkManager  SetConnectivity(u)  the property changes, PropertiesChanged
                  SetCheckResult(u)   what the next CheckConnectivity finds,
                                      without a PropertiesChanged
                  ChecksDone() -> u   CheckConnectivity calls so far
  logind          EmitPrepareForSleep(b)

Usage: system_services_standin.py READY_FILE [--networkmanager] [--logind]
Writes READY_FILE once its names are owned; runs until killed.
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NM_NAME = "org.freedesktop.NetworkManager"
NM_PATH = "/org/freedesktop/NetworkManager"
LOGIND_NAME = "org.freedesktop.login1"
LOGIND_PATH = "/org/freedesktop/login1"
LOGIND_MANAGER = "org.freedesktop.login1.Manager"
TEST_INTERFACE = "org.quorvel.Test"
CONNECTIVITY_FULL = 4


class NetworkManager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, NM_PATH)
        self.connectivity = CONNECTIVITY_FULL
        self.check_result = None
        self.checks = 0

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == NM_NAME and name == "Connectivity":
            return dbus.UInt32(self.connectivity)
        raise dbus.exceptions.DBusException(
            "no property " + name, name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface != NM_NAME:
            return dbus.Dictionary({}, signature="sv")
        return dbus.Dictionary({"Connectivity": dbus.UInt32(self.connectivity)}, signature="sv")

    @dbus.service.signal(dbus.PROPERTIES_IFACE, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    @dbus.service.method(NM_NAME, out_signature="u")
    def CheckConnectivity(self):
        self.checks += 1
        if self.check_result is not None:
            self.connectivity = self.check_result
        return dbus.UInt32(self.connectivity)

    @dbus.service.method(TEST_INTERFACE, in_signature="u")
    def SetConnectivity(self, state):
        self.connectivity = int(state)
        self.PropertiesChanged(
            NM_NAME, dbus.Dictionary({"Connectivity": dbus.UInt32(state)}, signature="sv"),
            dbus.Array([], signature="s"))

    @dbus.service.method(TEST_INTERFACE, in_signature="u")
    def SetCheckResult(self, state):
        self.check_result = int(state)

    @dbus.service.method(TEST_INTERFACE, out_signature="u")
    def ChecksDone(self):
        return dbus.UInt32(self.checks)


class Logind(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, LOGIND_PATH)

    @dbus.service.signal(LOGIND_MANAGER, signature="b")
    def PrepareForSleep(self, start):
        pass

    @dbus.service.method(TEST_INTERFACE, in_signature="b")
    def EmitPrepareForSleep(self, start):
        self.PrepareForSleep(dbus.Boolean(start))


def main():
    ready_file = sys.argv[1]
    flags = set(sys.argv[2:])
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    kept = []
    if "--networkmanager" in flags:
        kept += [NetworkManager(bus), dbus.service.BusName(NM_NAME, bus)]
    if "--logind" in flags:
        kept += [Logind(bus), dbus.service.BusName(LOGIND_NAME, bus)]
    with open(ready_file, "w") as ready:
        ready.write("ready\n")
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
