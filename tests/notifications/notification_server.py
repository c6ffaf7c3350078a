#!/usr/bin/python3
# A notification service for the tests, on the bus in DBUS_SESSION_BUS_ADDRESS.
# Each Notify call is logged to LOG as one line, "Notify " and its arguments
# as JSON; it is answered at once, once the file given with --answer-when
# exists, or never (--never).
#
#   notification_server.py LOG [--answer-when FILE | --never]

import json
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

INTERFACE = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, log, answer_when, never):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.log = log
        self.answer_when = answer_when
        self.never = never
        self.last_id = 0
        self.waiting = []

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u",
                         async_callbacks=("reply", "error"))
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout, reply, error):
        self.last_id += 1
        call = {"app": str(app), "replaces_id": int(replaces), "icon": str(icon),
                "summary": str(summary), "body": str(body),
                "hints": {str(k): (int(v) if isinstance(v, (dbus.Byte, dbus.UInt32, dbus.Int32))
                                   else str(v)) for k, v in hints.items()},
                "id": self.last_id}
        with open(self.log, "a") as out:
            out.write("Notify " + json.dumps(call, sort_keys=True) + "\n")
        if self.never:
            return
        self.waiting.append((reply, self.last_id))
        self.answer()

    @dbus.service.method(INTERFACE, out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    def answer(self):
        if self.answer_when and not os.path.exists(self.answer_when):
            return True
        for reply, notification in self.waiting:
            reply(dbus.UInt32(notification))
        self.waiting = []
        return True


def main():
    log = sys.argv[1]
    answer_when = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--answer-when" else None
    never = len(sys.argv) > 2 and sys.argv[2] == "--never"
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
    server = Server(bus, log, answer_when, never)
    if answer_when:
        GLib.timeout_add(20, server.answer)
    name = dbus.service.BusName(INTERFACE, bus)  # noqa: F841 (held while serving)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
