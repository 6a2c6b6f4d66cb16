"""Registers one service with python-zeroconf, as another responder on the host would, and keeps it
until its input closes. Prints {"event": "registered"} once the registration is done.
Arguments: service type, instance name, address, port."""
import json
import socket
import sys

from zeroconf import IPVersion, ServiceInfo, Zeroconf

type_, instance, address, port = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
zc = Zeroconf(ip_version=IPVersion.V4Only)
info = ServiceInfo(type_, f"{instance}.{type_}", addresses=[socket.inet_aton(address)], port=port,
                   properties={"kind": "other"}, server="other-host.local.")
zc.register_service(info)
print(json.dumps({"event": "registered"}), flush=True)
sys.stdin.read()
zc.unregister_service(info)
zc.close()
