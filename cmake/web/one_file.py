#!/usr/bin/env python3
"""Writes the whole page as one self-contained HTML file (adintro.html): index.html with
its two scripts replaced by one that carries the program's script, the page's script and
the sound's worklet (gzipped together) and the wasm (gzipped), in base64, and unpacks
them with the browser's DecompressionStream. The worklet becomes a data: URL, which a
page opened from the disk (file://) may load where a blob: URL is refused.

    one_file.py PAGE-DIR OUT.html     (PAGE-DIR: the built page's folder)
"""
import base64
import gzip
import json
import os
import sys

page_dir, out_name = sys.argv[1], sys.argv[2]


def read(name):
    with open(os.path.join(page_dir, name), 'rb') as f:
        return f.read()


def packed(data):
    return base64.b64encode(gzip.compress(data, compresslevel=9, mtime=0)).decode('ascii')


html = read('index.html').decode('utf-8')
tags = '<script src="adintro.js"></script>\n<script src="page.js"></script>\n'
if tags not in html:
    sys.exit(f'one_file.py: index.html does not load its scripts as expected ({tags!r})')
scripts = json.dumps({name: read(name).decode('utf-8') for name in ('adintro.js', 'page.js', 'sound.js')})
loader = f'''<script>
'use strict';
(() => {{
  const unpack = (text) => new Response(new Blob([Uint8Array.from(atob(text), (c) => c.charCodeAt(0))]).stream()
    .pipeThrough(new DecompressionStream('gzip'))).arrayBuffer();
  const program = unpack('{packed(read('adintro.wasm'))}').then((bytes) => new Uint8Array(bytes));
  unpack('{packed(scripts.encode('utf-8'))}').then((bytes) => {{
    const files = JSON.parse(new TextDecoder().decode(bytes));
    const sound = new TextEncoder().encode(files['sound.js']);
    let binary = '';
    for (const b of sound) binary += String.fromCharCode(b);
    window.adintroInside = {{ program, soundUrl: `data:text/javascript;base64,${{btoa(binary)}}` }};
    for (const name of ['adintro.js', 'page.js']) {{
      const script = document.createElement('script');
      script.textContent = files[name];
      document.body.append(script);
    }}
  }});
}})();
</script>
'''
with open(out_name, 'w', encoding='utf-8') as out:
    out.write(html.replace(tags, loader))
