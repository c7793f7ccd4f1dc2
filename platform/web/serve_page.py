#!/usr/bin/env python3
"""Serves the built web page on 127.0.0.1 as a static web server would: each file with
its content type (the wasm's application/wasm), and its precompressed FILE.gz, when the
build made one, to a browser that accepts gzip.

    serve_page.py [--port N] DIR      (N = 0: any free port; the address is printed)
"""
import argparse
import http.server
import os
import sys


class PageHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        '.html': 'text/html; charset=utf-8',
        '.js': 'text/javascript; charset=utf-8',
        '.wasm': 'application/wasm',
    }

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path) and self.path.split('?', 1)[0].endswith('/'):
            path = os.path.join(path, 'index.html')
        accepts_gzip = 'gzip' in self.headers.get('Accept-Encoding', '')
        if not accepts_gzip or not os.path.isfile(path) or not os.path.isfile(path + '.gz'):
            return super().send_head()
        try:
            f = open(path + '.gz', 'rb')
        except OSError:
            return super().send_head()
        self.send_response(200)
        self.send_header('Content-Type', self.guess_type(path))
        self.send_header('Content-Encoding', 'gzip')
        self.send_header('Vary', 'Accept-Encoding')
        self.send_header('Content-Length', str(os.fstat(f.fileno()).st_size))
        self.end_headers()
        return f

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description='Serves the built web page on 127.0.0.1.')
    parser.add_argument('--port', type=int, default=8000)
    parser.add_argument('directory')
    options = parser.parse_args()
    handler = lambda *args, **kwargs: PageHandler(*args, directory=options.directory, **kwargs)
    with http.server.ThreadingHTTPServer(('127.0.0.1', options.port), handler) as server:
        print(f'adintro: the page is at http://127.0.0.1:{server.server_address[1]}/ (Ctrl+C stops the server)',
              flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
