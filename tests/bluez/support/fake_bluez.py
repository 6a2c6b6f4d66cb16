'''A fake bluetoothd for the BlueZ backend's tests and benchmark

python-dbusmock's bluez5 template (adapters, discovery), extended with what the central API needs
of Bluetooth LE devices: connection that resolves the GATT services a moment later, GATT services
and characteristics, notifications, a device dropping its link, and injected failures. A write to
an FTMS control point (0x2AD9) that is subscribed answers with a success indication, as a trainer
does.

Load it with: python3 -m dbusmock --session --template fake_bluez.py
'''

import dbus
from gi.repository import GLib

from dbusmock import OBJECT_MANAGER_IFACE, mockobject
from dbusmock.templates import bluez5
from dbusmock.templates.bluez5 import RemoveAdapter  # noqa: F401 pylint: disable=unused-import

BUS_NAME = 'org.bluez'
MAIN_OBJ = '/'
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

MOCK_IFACE = 'org.bluez.Mock'
ADAPTER_IFACE = 'org.bluez.Adapter1'
DEVICE_IFACE = 'org.bluez.Device1'
SERVICE_IFACE = 'org.bluez.GattService1'
CHAR_IFACE = 'org.bluez.GattCharacteristic1'

FTMS_CONTROL_POINT = '00002ad9-0000-1000-8000-00805f9b34fb'
RESOLVE_DELAY_MS = 20

# (object path, method) -> [[error name, message, calls left], ...]
failures = {}


def load(mock, parameters):
    bluez5.load(mock, parameters)


def fail_if_planned(path, method):
    plans = failures.get((path, method))
    if not plans:
        return
    name, message, left = plans[0]
    if left <= 1:
        plans.pop(0)
    else:
        plans[0][2] = left - 1
    raise dbus.exceptions.DBusException(message, name=name)


def emit_added(path):
    obj = mockobject.objects[path]
    mockobject.objects['/'].EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesAdded', 'oa{sa{sv}}',
                                       [dbus.ObjectPath(path), obj.props])


def emit_removed(path):
    obj = mockobject.objects[path]
    mockobject.objects['/'].EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesRemoved', 'oas',
                                       [dbus.ObjectPath(path), list(obj.props.keys())])


def children(path):
    return sorted((p for p in mockobject.objects if p.startswith(path + '/')), reverse=True)


def device_of(path):
    return path[:path.index('/', path.index('/dev_') + 1)] if path.count('/') > 4 else path


def is_connected(device_path):
    device = mockobject.objects.get(device_path)
    return bool(device and device.props[DEVICE_IFACE]['Connected'])


def link_down(device):
    device.UpdateProperties(DEVICE_IFACE, {'Connected': dbus.Boolean(False, variant_level=1),
                                           'ServicesResolved': dbus.Boolean(False, variant_level=1)})
    for path in children(device.path):
        obj = mockobject.objects[path]
        if CHAR_IFACE in obj.props and obj.props[CHAR_IFACE]['Notifying']:
            obj.UpdateProperties(CHAR_IFACE, {'Notifying': dbus.Boolean(False, variant_level=1)})


def resolve_later(device_path):
    def resolve():
        device = mockobject.objects.get(device_path)
        if device is not None and device.props[DEVICE_IFACE]['Connected']:
            device.UpdateProperties(DEVICE_IFACE, {'ServicesResolved': dbus.Boolean(True, variant_level=1)})
        return False
    GLib.timeout_add(RESOLVE_DELAY_MS, resolve)


def Connect(device):
    fail_if_planned(device.path, 'Connect')
    if device.props[DEVICE_IFACE]['Connected']:
        raise dbus.exceptions.DBusException('Already Connected', name='org.bluez.Error.AlreadyConnected')
    device.UpdateProperties(DEVICE_IFACE, {'Connected': dbus.Boolean(True, variant_level=1)})
    resolve_later(device.path)


def Disconnect(device):
    fail_if_planned(device.path, 'Disconnect')
    if not device.props[DEVICE_IFACE]['Connected']:
        raise dbus.exceptions.DBusException('Not Connected', name='org.bluez.Error.NotConnected')
    link_down(device)


def StartNotify(characteristic):
    fail_if_planned(characteristic.path, 'StartNotify')
    if not is_connected(device_of(characteristic.path)):
        raise dbus.exceptions.DBusException('Not connected', name='org.bluez.Error.Failed')
    flags = characteristic.props[CHAR_IFACE]['Flags']
    if 'notify' not in flags and 'indicate' not in flags:
        raise dbus.exceptions.DBusException('Operation is not supported', name='org.bluez.Error.NotSupported')
    if characteristic.props[CHAR_IFACE]['Notifying']:
        raise dbus.exceptions.DBusException('Operation already in progress', name='org.bluez.Error.InProgress')
    characteristic.UpdateProperties(CHAR_IFACE, {'Notifying': dbus.Boolean(True, variant_level=1)})


def StopNotify(characteristic):
    fail_if_planned(characteristic.path, 'StopNotify')
    characteristic.UpdateProperties(CHAR_IFACE, {'Notifying': dbus.Boolean(False, variant_level=1)})


def notify(characteristic, value):
    if not is_connected(device_of(characteristic.path)) or not characteristic.props[CHAR_IFACE]['Notifying']:
        return
    characteristic.UpdateProperties(CHAR_IFACE, {'Value': dbus.Array(value, signature='y')})


def WriteValue(characteristic, value, _options):
    fail_if_planned(characteristic.path, 'WriteValue')
    if not is_connected(device_of(characteristic.path)):
        raise dbus.exceptions.DBusException('Not connected', name='org.bluez.Error.Failed')
    if characteristic.props[CHAR_IFACE]['UUID'] == FTMS_CONTROL_POINT and len(value) > 0:
        op = int(value[0])

        def answer():
            notify(characteristic, [0x80, op, 0x01])
            return False
        GLib.idle_add(answer)


def set_discovering(adapter, discovering):
    adapter.UpdateProperties(ADAPTER_IFACE, {'Discovering': dbus.Boolean(discovering, variant_level=1)})


# Discovery is per client in BlueZ: the fake serves one client, as the backend is one.
def StartDiscovery(adapter):
    fail_if_planned(adapter.path, 'StartDiscovery')
    if not adapter.props[ADAPTER_IFACE]['Powered']:
        raise dbus.exceptions.DBusException('Resource Not Ready', name='org.bluez.Error.NotReady')
    if adapter.props[ADAPTER_IFACE]['Discovering']:
        raise dbus.exceptions.DBusException('Operation already in progress', name='org.bluez.Error.InProgress')
    set_discovering(adapter, True)


def StopDiscovery(adapter):
    fail_if_planned(adapter.path, 'StopDiscovery')
    if not adapter.props[ADAPTER_IFACE]['Discovering']:
        raise dbus.exceptions.DBusException('No discovery started', name='org.bluez.Error.Failed')
    set_discovering(adapter, False)


def ReadValue(characteristic, _options):
    fail_if_planned(characteristic.path, 'ReadValue')
    return characteristic.props[CHAR_IFACE]['Value']


@dbus.service.method(MOCK_IFACE, in_signature='ss', out_signature='s')
def AddAdapter(self, device_name, system_name):
    '''The bluez5 template's adapter, with discovery as BlueZ answers one client.'''
    path = bluez5.AddAdapter(self, device_name, system_name)
    mockobject.objects[path].AddMethods(ADAPTER_IFACE, [
        ('StartDiscovery', '', '', StartDiscovery),
        ('StopDiscovery', '', '', StopDiscovery),
    ])
    return path


@dbus.service.method(MOCK_IFACE, in_signature='sssas', out_signature='s')
def AddLeDevice(self, adapter_name, address, name, uuids):
    '''A Bluetooth LE device in the adapter's cache, not connected; an empty name leaves Name out.'''
    adapter_path = '/org/bluez/' + adapter_name
    path = adapter_path + '/dev_' + address.replace(':', '_').upper()
    properties = {
        'Address': dbus.String(address, variant_level=1),
        'AddressType': dbus.String('random', variant_level=1),
        'Alias': dbus.String(name or address.replace(':', '-'), variant_level=1),
        'UUIDs': dbus.Array(uuids, signature='s', variant_level=1),
        'Paired': dbus.Boolean(False, variant_level=1),
        'Connected': dbus.Boolean(False, variant_level=1),
        'ServicesResolved': dbus.Boolean(False, variant_level=1),
        'Trusted': dbus.Boolean(False, variant_level=1),
        'Blocked': dbus.Boolean(False, variant_level=1),
        'Adapter': dbus.ObjectPath(adapter_path, variant_level=1),
        'RSSI': dbus.Int16(-60, variant_level=1),
    }
    if name:
        properties['Name'] = dbus.String(name, variant_level=1)
    self.AddObject(path, DEVICE_IFACE, properties, [
        ('Connect', '', '', Connect),
        ('Disconnect', '', '', Disconnect),
    ])
    emit_added(path)
    return path


@dbus.service.method(MOCK_IFACE, in_signature='sqs', out_signature='s')
def AddGattService(self, device_path, handle, uuid):
    path = f'{device_path}/service{handle:04x}'
    self.AddObject(path, SERVICE_IFACE, {
        'UUID': dbus.String(uuid, variant_level=1),
        'Device': dbus.ObjectPath(device_path, variant_level=1),
        'Primary': dbus.Boolean(True, variant_level=1),
    }, [])
    emit_added(path)
    return path


@dbus.service.method(MOCK_IFACE, in_signature='sqsas', out_signature='s')
def AddGattCharacteristic(self, service_path, handle, uuid, flags):
    path = f'{service_path}/char{handle:04x}'
    self.AddObject(path, CHAR_IFACE, {
        'UUID': dbus.String(uuid, variant_level=1),
        'Service': dbus.ObjectPath(service_path, variant_level=1),
        'Value': dbus.Array([], signature='y', variant_level=1),
        'Notifying': dbus.Boolean(False, variant_level=1),
        'Flags': dbus.Array(flags, signature='s', variant_level=1),
    }, [
        ('ReadValue', 'a{sv}', 'ay', ReadValue),
        ('WriteValue', 'aya{sv}', '', WriteValue),
        ('StartNotify', '', '', StartNotify),
        ('StopNotify', '', '', StopNotify),
    ])
    emit_added(path)
    return path


@dbus.service.method(MOCK_IFACE, in_signature='say', out_signature='')
def Notify(self, characteristic_path, value):
    '''The device notifies `value`: delivered while it is connected and the characteristic notifying.'''
    notify(mockobject.objects[characteristic_path], value)


@dbus.service.method(MOCK_IFACE, in_signature='sayu', out_signature='')
def NotifyEvery(self, characteristic_path, value, period_ms):
    '''The device notifies `value` every `period_ms` from now on, as a trainer sends its telemetry.'''
    characteristic = mockobject.objects[characteristic_path]
    value = list(value)

    def tick():
        if characteristic_path not in mockobject.objects:
            return False
        notify(characteristic, value)
        return True
    GLib.timeout_add(period_ms, tick)


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def DropLink(self, device_path):
    '''The device goes away on its own (switched off, out of range).'''
    device = mockobject.objects[device_path]
    if device.props[DEVICE_IFACE]['Connected']:
        link_down(device)


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def RemoveLeDevice(self, device_path):
    '''BlueZ forgets the device, GATT objects first.'''
    for path in children(device_path) + [device_path]:
        emit_removed(path)
        self.RemoveObject(path)


@dbus.service.method(MOCK_IFACE, in_signature='sb', out_signature='')
def SetPowered(self, adapter_name, powered):
    adapter = mockobject.objects['/org/bluez/' + adapter_name]
    adapter.UpdateProperties(ADAPTER_IFACE, {'Powered': dbus.Boolean(powered, variant_level=1)})


@dbus.service.method(MOCK_IFACE, in_signature='ssssu', out_signature='')
def FailNext(self, path, method, error_name, message, times):
    '''The next `times` calls of `method` on `path` fail with the D-Bus error `error_name`.'''
    failures.setdefault((path, method), []).append([error_name, message, times])
