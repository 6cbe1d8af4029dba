#!/usr/bin/python3
"""What a panel does with a StatusNotifierItem, one step a run, on the
session bus that DBUS_SESSION_BUS_ADDRESS names.

  item              the first item registered with the watcher, BUSNAME/PATH
  layout            the item's menu as a host opens it (AboutToShow, then
                    GetLayout): one line an entry,
                    LABEL|ENABLED|TOGGLE-TYPE|TOGGLE-STATE, the dbusmenu
                    defaults filled in; separators and hidden entries left out
  click LABEL       the menu entry LABEL chosen (Event "clicked")
  activate          a left click on the icon (Activate)
  tip               the tool tip's title
  icon              the icon's name, or its pixmaps' sizes
Exits 1 when there is no item, or no entry LABEL.
"""
import sys

import dbus

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"


def first_item(bus):
    watcher = bus.get_object(WATCHER_NAME, WATCHER_PATH)
    items = watcher.Get(WATCHER_NAME, "RegisteredStatusNotifierItems",
                        dbus_interface=dbus.PROPERTIES_IFACE)
    if not items:
        sys.exit(1)
    bus_name, path = str(items[0]).split("/", 1)
    return bus_name, "/" + path


def item_property(bus, name):
    bus_name, path = first_item(bus)
    item = bus.get_object(bus_name, path)
    return item.Get(ITEM_INTERFACE, name, dbus_interface=dbus.PROPERTIES_IFACE)


def menu_object(bus):
    bus_name, _ = first_item(bus)
    return bus.get_object(bus_name, str(item_property(bus, "Menu")))


def entries(menu):
    menu.AboutToShow(0, dbus_interface=MENU_INTERFACE)
    _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU_INTERFACE)
    for child in layout[2]:
        entry_id, props = int(child[0]), child[1]
        if props.get("type", "standard") == "separator" or not props.get("visible", True):
            continue
        yield entry_id, {
            "label": str(props.get("label", "")),
            "enabled": bool(props.get("enabled", True)),
            "toggle-type": str(props.get("toggle-type", "")),
            "toggle-state": int(props.get("toggle-state", -1)),
        }


def main():
    bus = dbus.SessionBus()
    command = sys.argv[1]
    if command == "item":
        print("%s%s" % first_item(bus))
    elif command == "layout":
        for _, e in entries(menu_object(bus)):
            print("%s|%s|%s|%d" % (e["label"], "enabled" if e["enabled"] else "grayed",
                                   e["toggle-type"] or "-", e["toggle-state"]))
    elif command == "click":
        menu = menu_object(bus)
        ids = [entry_id for entry_id, e in entries(menu) if e["label"] == sys.argv[2]]
        if not ids:
            sys.exit(1)
        menu.Event(ids[0], "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                   dbus_interface=MENU_INTERFACE)
    elif command == "activate":
        bus_name, path = first_item(bus)
        bus.get_object(bus_name, path).Activate(0, 0, dbus_interface=ITEM_INTERFACE)
    elif command == "tip":
        print(str(item_property(bus, "ToolTip")[2]))
    elif command == "icon":
        name = str(item_property(bus, "IconName"))
        if name:
            print(name)
        else:
            print(" ".join("%dx%d" % (int(p[0]), int(p[1]))
                           for p in item_property(bus, "IconPixmap")))
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
