"""Browses one service type with python-zeroconf and prints what it finds, one JSON object a line:
{"event": "browsing"} once it listens, {"event": "added", ...} with the resolved record for each
service found, {"event": "removed", "name": ...} when one goes. Ends when its input closes."""
import json
import socket
import sys

from zeroconf import IPVersion, ServiceBrowser, Zeroconf


def say(**fields):
    print(json.dumps(fields, sort_keys=True), flush=True)


class Listener:
    def add_service(self, zc, type_, name):
        info = zc.get_service_info(type_, name, timeout=5000)
        if info is None:
            say(event="unresolved", name=name)
            return
        say(event="added", name=name, host=info.server, port=info.port,
            addresses=[socket.inet_ntoa(a) for a in info.addresses],
            properties={k.decode(): None if v is None else v.decode() for k, v in info.properties.items()})

    def remove_service(self, zc, type_, name):
        say(event="removed", name=name)

    def update_service(self, zc, type_, name):
        pass


zc = Zeroconf(ip_version=IPVersion.V4Only)
browser = ServiceBrowser(zc, sys.argv[1], Listener())
say(event="browsing")
sys.stdin.read()
browser.cancel()
zc.close()
