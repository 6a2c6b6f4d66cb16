#!/usr/bin/env python3
"""A loopback HTTPS server for the updater's tests.

Usage: update_server.py <root folder> <certificate> <key> <port file>
Serves the files of <root folder> on 127.0.0.1 (a free port, written to <port file>) and:
  /to-http/<name>   redirects to http://127.0.0.1:<port>/<name>
  /to-https/<name>  redirects to https://127.0.0.1:<port>/<name>
  /cut/<name>       announces the whole file, sends half of it and closes the connection
Every request's path is appended to <root folder>/../requests.txt.
"""
import http.server
import os
import ssl
import sys

root, certificate, key, port_file = sys.argv[1:5]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def redirect(self, scheme, name):
        self.send_response(302)
        self.send_header('Location', f'{scheme}://127.0.0.1:{self.server.server_port}/{name}')
        self.send_header('Content-Length', '0')
        self.end_headers()

    def do_GET(self):
        with open(os.path.join(root, '..', 'requests.txt'), 'a') as log:
            log.write(self.path + '\n')
        path = self.path.lstrip('/')
        for prefix, scheme in (('to-http/', 'http'), ('to-https/', 'https')):
            if path.startswith(prefix):
                return self.redirect(scheme, path[len(prefix):])
        cut = path.startswith('cut/')
        if cut:
            path = path[len('cut/'):]
        file = os.path.join(root, os.path.basename(path))
        if not os.path.isfile(file):
            self.send_error(404)
            return
        with open(file, 'rb') as f:
            body = f.read()
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        if cut:
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + '.tmp', 'w') as f:
    f.write(str(server.server_port))
os.replace(port_file + '.tmp', port_file)
server.serve_forever()
