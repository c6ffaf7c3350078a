#!/usr/bin/python3
"""Writes the seeds of ModemManagerSignalFuzzer: ModemManager's signals as
whole D-Bus messages, encoded by GLib (not by our own writer), in both byte
orders. Run from the repository's top: tests/fuzz/make-modem-manager-seeds.py
"""

import os

from gi.repository import Gio, GLib

MM = '/org/freedesktop/ModemManager1'
OUT = 'tests/fuzz/corpus/ModemManagerSignalFuzzer'


def signal(path, interface, member, body):
    message = Gio.DBusMessage.new_signal(path, interface, member)
    message.set_sender(':1.42')
    message.set_serial(7)  # a message on the wire is never number 0
    message.set_body(body)
    return message


def seeds():
    modem = {
        'Sim': GLib.Variant('o', MM + '/SIM/1'),
        'Bearers': GLib.Variant('ao', [MM + '/Bearer/0']),
        'Ports': GLib.Variant('a(su)', [('cdc-wdm0', 6), ('wwan0', 2)]),
        'SignalQuality': GLib.Variant('(ub)', (67, True)),
        'UnlockRetries': GLib.Variant('a{uu}', {2: 3}),
    }
    yield 'modem-added', signal(MM, 'org.freedesktop.DBus.ObjectManager', 'InterfacesAdded',
                                GLib.Variant('(oa{sa{sv}})', (MM + '/Modem/1', {
                                    'org.freedesktop.ModemManager1.Modem': modem,
                                    'org.freedesktop.ModemManager1.Modem.Modem3gpp': {
                                        'RegistrationState': GLib.Variant('u', 5)}})))
    yield 'modem-removed', signal(MM, 'org.freedesktop.DBus.ObjectManager', 'InterfacesRemoved',
                                  GLib.Variant('(oas)', (MM + '/Modem/0', [
                                      'org.freedesktop.ModemManager1.Modem'])))
    yield 'sim-changed', signal(MM + '/SIM/0', 'org.freedesktop.DBus.Properties',
                                'PropertiesChanged', GLib.Variant('(sa{sv}as)', (
                                    'org.freedesktop.ModemManager1.Sim',
                                    {'SimIdentifier': GLib.Variant('s', '8944110065432109876'),
                                     'OperatorName': GLib.Variant('s', 'Vodafone UK')}, [])))
    yield 'bearer-changed', signal(MM + '/Bearer/0', 'org.freedesktop.DBus.Properties',
                                   'PropertiesChanged', GLib.Variant('(sa{sv}as)', (
                                       'org.freedesktop.ModemManager1.Bearer',
                                       {'Interface': GLib.Variant('s', 'ppp0'),
                                        'Connected': GLib.Variant('b', True)}, [])))
    yield 'quality-changed', signal(MM + '/Modem/0', 'org.freedesktop.DBus.Properties',
                                    'PropertiesChanged', GLib.Variant('(sa{sv}as)', (
                                        'org.freedesktop.ModemManager1.Modem',
                                        {'SignalQuality': GLib.Variant('(ub)', (12, True)),
                                         'Sim': GLib.Variant('o', '/')}, ['Bearers'])))
    owner = signal('/org/freedesktop/DBus', 'org.freedesktop.DBus', 'NameOwnerChanged',
                   GLib.Variant('(sss)', ('org.freedesktop.ModemManager1', ':1.42', '')))
    owner.set_sender('org.freedesktop.DBus')
    yield 'owner-gone', owner


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, message in seeds():
        for order, suffix in ((Gio.DBusMessageByteOrder.LITTLE_ENDIAN, 'le'),
                              (Gio.DBusMessageByteOrder.BIG_ENDIAN, 'be')):
            message.set_byte_order(order)
            with open(os.path.join(OUT, '%s-%s' % (name, suffix)), 'wb') as seed:
                seed.write(message.to_blob(Gio.DBusCapabilityFlags.NONE))


if __name__ == '__main__':
    main()
