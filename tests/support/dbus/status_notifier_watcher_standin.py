#!/usr/bin/python3
"""A stand-in for a panel's org.kde.StatusNotifierWatcher on the (test's own)
session bus.

It keeps the items that register, as "BUSNAME/PATH" of the caller (the
service may be given as a bus name, with the item at /StatusNotifierItem, or
as an object path on the caller's own connection), and drops an item when
its connection goes. With --host it says that a host (a panel that draws the
items) is registered; without it, none is.

Test interface org.quorvel.Test on /StatusNotifierWatcher:
  SetHost(b)   a host comes (StatusNotifierHostRegistered) or goes
               (StatusNotifierHostUnregistered)

Usage: status_notifier_watcher_standin.py READY_FILE [--host]
Writes READY_FILE once its name is owned; runs until killed.
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
WATCHER_INTERFACE = "org.kde.StatusNotifierWatcher"
ITEM_PATH = "/StatusNotifierItem"
TEST_INTERFACE = "org.quorvel.Test"
# A real watcher's introspection names its properties, and some clients
# read them only through it.
INTROSPECTION = """<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg direction="out" type="s"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg direction="in" type="s"/><arg direction="in" type="s"/>
      <arg direction="out" type="v"/></method>
    <method name="GetAll"><arg direction="in" type="s"/><arg direction="out" type="a{sv}"/></method>
  </interface>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg direction="in" type="s"/></method>
    <method name="RegisterStatusNotifierHost"><arg direction="in" type="s"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
  <interface name="org.quorvel.Test">
    <method name="SetHost"><arg direction="in" type="b"/></method>
  </interface>
</node>
"""


class Watcher(dbus.service.Object):
    def __init__(self, bus, has_host):
        super().__init__(bus, WATCHER_PATH)
        self.bus = bus
        self.has_host = has_host
        self.items = []
        bus.add_signal_receiver(self.name_owner_changed, "NameOwnerChanged",
                                "org.freedesktop.DBus", "org.freedesktop.DBus",
                                "/org/freedesktop/DBus")

    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, out_signature="s",
                         path_keyword="object_path", connection_keyword="connection")
    def Introspect(self, object_path, connection):
        if object_path == WATCHER_PATH:
            return INTROSPECTION
        return super().Introspect(object_path, connection)

    def properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(self.has_host),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        props = self.properties()
        if interface == WATCHER_INTERFACE and name in props:
            return props[name]
        raise dbus.exceptions.DBusException(
            "no property " + name, name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface != WATCHER_INTERFACE:
            return dbus.Dictionary({}, signature="sv")
        return dbus.Dictionary(self.properties(), signature="sv")

    @dbus.service.method(WATCHER_INTERFACE, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender):
        if service.startswith("/"):
            item = sender + service
        else:
            owner = service if service.startswith(":") else self.bus.get_name_owner(service)
            if owner != sender:
                raise dbus.exceptions.DBusException(
                    "the name is not the caller's", name="org.freedesktop.DBus.Error.AccessDenied")
            item = service + ITEM_PATH
        if item not in self.items:
            self.items.append(item)
            print("registered", item, "by", sender, flush=True)
            self.StatusNotifierItemRegistered(item)

    @dbus.service.method(WATCHER_INTERFACE, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        self.SetHost(True)

    @dbus.service.signal(WATCHER_INTERFACE, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(WATCHER_INTERFACE, signature="s")
    def StatusNotifierItemUnregistered(self, item):
        pass

    @dbus.service.signal(WATCHER_INTERFACE)
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.signal(WATCHER_INTERFACE)
    def StatusNotifierHostUnregistered(self):
        pass

    @dbus.service.method(TEST_INTERFACE, in_signature="b")
    def SetHost(self, has_host):
        self.has_host = bool(has_host)
        if self.has_host:
            self.StatusNotifierHostRegistered()
        else:
            self.StatusNotifierHostUnregistered()

    def name_owner_changed(self, name, old_owner, new_owner):
        if new_owner or not old_owner:
            return
        for item in list(self.items):
            bus_name = item.split("/", 1)[0]
            if bus_name in (name, old_owner):
                self.items.remove(item)
                print("unregistered", item, flush=True)
                self.StatusNotifierItemUnregistered(item)


def main():
    ready_file = sys.argv[1]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus, "--host" in sys.argv[2:])
    name = dbus.service.BusName(WATCHER_NAME, bus, do_not_queue=True)
    with open(ready_file, "w") as ready:
        ready.write("ready\n")
    loop = GLib.MainLoop()
    loop.run()
    del name, watcher


if __name__ == "__main__":
    main()
