#!/usr/bin/python3
"""ModemManager for tests, on the bus whose address is the first argument.

It owns org.freedesktop.ModemManager1 and serves what ModemManager serves to
a reader of modems: an object manager at /org/freedesktop/ModemManager1 that
lists the modems (with their Modem and Modem3gpp interfaces), and bearers
and SIMs as objects of their own, outside the object manager, as
ModemManager exports them. Property values have ModemManager's types, and
the real signals go out as the state changes: InterfacesAdded and
InterfacesRemoved for modems, PropertiesChanged for every property.

A test steers it through org.quibbet.ModemManagerStandIn at
/org/quibbet/ModemManagerStandIn (see tests/support/ModemManagerStandIn.h):
every change is made, and its signals sent, before the control call
returns. MethodCalls() counts the calls ModemManager's interfaces received.
"""

import collections
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

MM = 'org.freedesktop.ModemManager1'
MM_PATH = '/org/freedesktop/ModemManager1'
MODEM = MM + '.Modem'
MODEM_3GPP = MM + '.Modem.Modem3gpp'
BEARER = MM + '.Bearer'
SIM = MM + '.Sim'
PROPERTIES = 'org.freedesktop.DBus.Properties'
OBJECT_MANAGER = 'org.freedesktop.DBus.ObjectManager'
CONTROL = 'org.quibbet.ModemManagerStandIn'
CONTROL_PATH = '/org/quibbet/ModemManagerStandIn'

# MMModemPortType
PORT_NET = 2
PORT_AT = 3
PORT_QMI = 6
# MMModemState: connected
STATE_CONNECTED = 11
# MMBearerIpMethod: DHCP
IP_METHOD_DHCP = 3


class StandIn:
    """What the objects share: the bus, the counts, the calls held back."""

    def __init__(self, bus):
        self.bus = bus
        self.calls = collections.Counter()
        self.stalled = set()
        self.held = []  # answers of stalled calls, never sent
        self.next_sim = 0
        self.next_bearer = 0
        self.modems = {}

    def answer(self, member, reply, value):
        """Counts the call and answers it, unless its member is stalled."""
        if member in self.stalled:
            self.held.append(reply)
            return
        reply(value)


class Exported(dbus.service.Object):
    """An object with properties per interface and the Properties interface."""

    def __init__(self, stand_in, path, interfaces):
        super().__init__(stand_in.bus, path)
        self.stand_in = stand_in
        self.path = dbus.ObjectPath(path)
        self.interfaces = interfaces

    @dbus.service.method(PROPERTIES, in_signature='ss', out_signature='v',
                         async_callbacks=('reply', 'error'))
    def Get(self, interface, name, reply, error):
        self.stand_in.calls[PROPERTIES + '.Get'] += 1
        values = self.interfaces.get(interface, {})
        if name not in values:
            error(dbus.exceptions.DBusException(
                'no property ' + name, name='org.freedesktop.DBus.Error.UnknownProperty'))
            return
        self.stand_in.answer('Get', reply, values[name])

    @dbus.service.method(PROPERTIES, in_signature='s', out_signature='a{sv}',
                         async_callbacks=('reply', 'error'))
    def GetAll(self, interface, reply, error):
        self.stand_in.calls[PROPERTIES + '.GetAll'] += 1
        if interface not in self.interfaces:
            error(dbus.exceptions.DBusException(
                'no interface ' + interface, name='org.freedesktop.DBus.Error.UnknownInterface'))
            return
        self.stand_in.answer('GetAll', reply,
                             dbus.Dictionary(self.interfaces[interface], signature='sv'))

    @dbus.service.signal(PROPERTIES, signature='sa{sv}as')
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def change(self, interface, values):
        self.interfaces[interface].update(values)
        self.PropertiesChanged(interface, dbus.Dictionary(values, signature='sv'),
                               dbus.Array([], signature='s'))


def sim_interfaces(iccid, operator_name):
    return {SIM: {
        'Active': dbus.Boolean(True),
        'SimIdentifier': dbus.String(iccid),
        'Imsi': dbus.String('26201' + iccid[-10:]),
        'Eid': dbus.String(''),
        'OperatorIdentifier': dbus.String('26201'),
        'OperatorName': dbus.String(operator_name),
        'EmergencyNumbers': dbus.Array(['112', '911'], signature='s'),
        'PreferredNetworks': dbus.Array([dbus.Struct(('26201', dbus.UInt32(14)), signature='su')],
                                        signature='(su)'),
        'Gid1': dbus.ByteArray(b'\xff\x01'),
        'SimType': dbus.UInt32(1),
        'EsimStatus': dbus.UInt32(0),
        'Removability': dbus.UInt32(1),
    }}


def bearer_interfaces():
    return {BEARER: {
        'Interface': dbus.String(''),
        'Connected': dbus.Boolean(False),
        'ConnectionError': dbus.Struct(('', ''), signature='ss'),
        'Suspended': dbus.Boolean(False),
        'Multiplexed': dbus.Boolean(False),
        'Ip4Config': dbus.Dictionary({'method': dbus.UInt32(IP_METHOD_DHCP)}, signature='sv'),
        'Ip6Config': dbus.Dictionary({}, signature='sv'),
        'Stats': dbus.Dictionary({'rx-bytes': dbus.UInt64(0)}, signature='sv'),
        'ReloadStatsSupported': dbus.Boolean(False),
        'IpTimeout': dbus.UInt32(20),
        'BearerType': dbus.UInt32(1),
        'ProfileId': dbus.Int32(-1),
        'Properties': dbus.Dictionary({'apn': dbus.String('internet')}, signature='sv'),
    }}


def modem_interfaces(net_ports, sim_path, registration, quality):
    ports = [dbus.Struct(('cdc-wdm0', dbus.UInt32(PORT_QMI)), signature='su'),
             dbus.Struct(('ttyUSB2', dbus.UInt32(PORT_AT)), signature='su')]
    ports += [dbus.Struct((name, dbus.UInt32(PORT_NET)), signature='su') for name in net_ports]
    return {
        MODEM: {
            'Sim': dbus.ObjectPath(sim_path),
            'SimSlots': dbus.Array([dbus.ObjectPath(sim_path)], signature='o'),
            'PrimarySimSlot': dbus.UInt32(1),
            'Bearers': dbus.Array([], signature='o'),
            'SupportedCapabilities': dbus.Array([dbus.UInt32(8)], signature='u'),
            'Manufacturer': dbus.String('Quectel'),
            'Model': dbus.String('EM12-G'),
            'Device': dbus.String('/sys/devices/pci0000:00/0000:00:14.0/usb2/2-3'),
            'Drivers': dbus.Array(['qmi_wwan', 'option'], signature='s'),
            'PrimaryPort': dbus.String('cdc-wdm0'),
            'Ports': dbus.Array(ports, signature='(su)'),
            'UnlockRetries': dbus.Dictionary({dbus.UInt32(2): dbus.UInt32(3)}, signature='uu'),
            'State': dbus.Int32(STATE_CONNECTED),
            'AccessTechnologies': dbus.UInt32(16384),
            'SignalQuality': dbus.Struct((dbus.UInt32(quality), dbus.Boolean(True)), signature='ub'),
            'OwnNumbers': dbus.Array([], signature='s'),
            'CurrentModes': dbus.Struct((dbus.UInt32(12), dbus.UInt32(8)), signature='uu'),
            'SupportedBands': dbus.Array([dbus.UInt32(31), dbus.UInt32(33)], signature='u'),
        },
        MODEM_3GPP: {
            'Imei': dbus.String('861536030196001'),
            'RegistrationState': dbus.UInt32(registration),
            'OperatorCode': dbus.String('26201'),
            'OperatorName': dbus.String('Telekom.de'),
            'EnabledFacilityLocks': dbus.UInt32(0),
            'Pco': dbus.Array([], signature='(ubay)'),
            'InitialEpsBearer': dbus.ObjectPath('/'),
        },
    }


class Modem(Exported):
    def __init__(self, stand_in, number, net_ports, sim, registration, quality):
        self.sim = sim
        self.bearers = []
        sim_path = sim.path if sim else '/'
        super().__init__(stand_in, '%s/Modem/%d' % (MM_PATH, number),
                         modem_interfaces(net_ports, sim_path, registration, quality))

    def unexport(self):
        for bearer in self.bearers:
            bearer.remove_from_connection()
        if self.sim:
            self.sim.remove_from_connection()
        self.remove_from_connection()


class Manager(dbus.service.Object):
    def __init__(self, stand_in):
        super().__init__(stand_in.bus, MM_PATH)
        self.stand_in = stand_in

    @dbus.service.method(OBJECT_MANAGER, out_signature='a{oa{sa{sv}}}',
                         async_callbacks=('reply', 'error'))
    def GetManagedObjects(self, reply, error):
        self.stand_in.calls[OBJECT_MANAGER + '.GetManagedObjects'] += 1
        objects = {modem.path: modem.interfaces for modem in self.stand_in.modems.values()}
        self.stand_in.answer('GetManagedObjects', reply,
                             dbus.Dictionary(objects, signature='oa{sa{sv}}'))

    @dbus.service.signal(OBJECT_MANAGER, signature='oa{sa{sv}}')
    def InterfacesAdded(self, path, interfaces):
        pass

    @dbus.service.signal(OBJECT_MANAGER, signature='oas')
    def InterfacesRemoved(self, path, interfaces):
        pass


class Control(dbus.service.Object):
    def __init__(self, stand_in, manager):
        super().__init__(stand_in.bus, CONTROL_PATH)
        self.stand_in = stand_in
        self.manager = manager

    def modem(self, number):
        if number not in self.stand_in.modems:
            raise dbus.exceptions.DBusException('no modem %d' % number,
                                                name=CONTROL + '.NoSuchModem')
        return self.stand_in.modems[number]

    def new_sim(self, iccid, operator_name):
        if not iccid:
            return None
        path = '%s/SIM/%d' % (MM_PATH, self.stand_in.next_sim)
        self.stand_in.next_sim += 1
        return Exported(self.stand_in, path, sim_interfaces(iccid, operator_name))

    @dbus.service.method(CONTROL, in_signature='uasssuu', out_signature='o')
    def AddModem(self, number, net_ports, iccid, operator_name, registration, quality):
        if number in self.stand_in.modems:
            self.RemoveModem(number)
        modem = Modem(self.stand_in, number, list(net_ports), self.new_sim(iccid, operator_name),
                      registration, quality)
        self.stand_in.modems[number] = modem
        self.manager.InterfacesAdded(modem.path, modem.interfaces)
        return modem.path

    @dbus.service.method(CONTROL, in_signature='u')
    def RemoveModem(self, number):
        modem = self.modem(number)
        del self.stand_in.modems[number]
        self.manager.InterfacesRemoved(modem.path, dbus.Array(modem.interfaces.keys(),
                                                              signature='s'))
        modem.unexport()

    @dbus.service.method(CONTROL, in_signature='us', out_signature='o')
    def ConnectBearer(self, number, interface_name):
        """A bearer made on the modem, then connected on the interface."""
        modem = self.modem(number)
        path = '%s/Bearer/%d' % (MM_PATH, self.stand_in.next_bearer)
        self.stand_in.next_bearer += 1
        bearer = Exported(self.stand_in, path, bearer_interfaces())
        modem.bearers.append(bearer)
        modem.change(MODEM, {'Bearers': dbus.Array([b.path for b in modem.bearers],
                                                   signature='o')})
        bearer.change(BEARER, {'Interface': dbus.String(interface_name),
                               'Connected': dbus.Boolean(True)})
        return bearer.path

    @dbus.service.method(CONTROL, in_signature='o')
    def DisconnectBearer(self, path):
        for modem in self.stand_in.modems.values():
            for bearer in modem.bearers:
                if bearer.path == path:
                    bearer.change(BEARER, {'Connected': dbus.Boolean(False),
                                           'Interface': dbus.String('')})

    @dbus.service.method(CONTROL, in_signature='uss', out_signature='o')
    def SwapSim(self, number, iccid, operator_name):
        """The SIM taken out and another one put in (none for an empty ICCID)."""
        modem = self.modem(number)
        if modem.sim:
            modem.sim.remove_from_connection()
        modem.sim = self.new_sim(iccid, operator_name)
        path = dbus.ObjectPath(modem.sim.path if modem.sim else '/')
        modem.change(MODEM, {'Sim': path, 'SimSlots': dbus.Array([path], signature='o')})
        return path

    @dbus.service.method(CONTROL, in_signature='uu')
    def SetRegistrationState(self, number, state):
        self.modem(number).change(MODEM_3GPP, {'RegistrationState': dbus.UInt32(state)})

    @dbus.service.method(CONTROL, in_signature='uu')
    def SetSignalQuality(self, number, quality):
        self.modem(number).change(MODEM, {'SignalQuality': dbus.Struct(
            (dbus.UInt32(quality), dbus.Boolean(True)), signature='ub')})

    @dbus.service.method(CONTROL, in_signature='as')
    def Stall(self, members):
        """Calls of these members (GetManagedObjects, GetAll, Get) go unanswered."""
        self.stand_in.stalled = set(members)

    @dbus.service.method(CONTROL, out_signature='a{su}')
    def MethodCalls(self):
        return dbus.Dictionary({name: dbus.UInt32(count)
                                for name, count in self.stand_in.calls.items()}, signature='su')


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: modem-manager-stand-in.py BUS-ADDRESS')
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    stand_in = StandIn(dbus.bus.BusConnection(sys.argv[1]))
    Control(stand_in, Manager(stand_in))
    # The name last: whoever sees it owned finds everything served.
    name = dbus.service.BusName(MM, stand_in.bus, do_not_queue=True)
    GLib.MainLoop().run()
    del name


if __name__ == '__main__':
    main()
