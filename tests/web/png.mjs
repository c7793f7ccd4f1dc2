// Reads the PNG files that the tests meet: the capture tool's indexed-colour frames (the
// palette indices row by row, and the PLTE chunk's colours) and the browser's
// screenshots (8-bit RGB or RGBA, given as RGBA).
import { inflateSync } from 'node:zlib';

function readChunks(bytes) {
  const signature = [0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A];
  if (!signature.every((b, i) => bytes[i] === b)) throw new Error('not a PNG file');
  let width = 0, height = 0, colourType = 0, palette = null;
  const data = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      if (depth !== 8 || ![2, 3, 6].includes(colour) || interlace !== 0) throw new Error('not an 8-bit PNG');
      colourType = colour;
    } else if (type === 'PLTE') {
      palette = Buffer.from(body);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  return { width, height, colourType, palette, raw: inflateSync(Buffer.concat(data)) };
}

// The rows without their filters: `bpp` bytes a pixel.
function unfilter(raw, width, height, bpp) {
  const stride = width * bpp;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= bpp ? out[y * stride + x - bpp] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= bpp && y > 0 ? out[(y - 1) * stride + x - bpp] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else if (filter !== 0) throw new Error(`unknown PNG filter ${filter}`);
      out[y * stride + x] = (row[x] + predicted) & 0xFF;
    }
  }
  return out;
}

export function readIndexedPng(bytes) {
  const { width, height, colourType, palette, raw } = readChunks(bytes);
  if (colourType !== 3) throw new Error('not an indexed-colour PNG');
  return { width, height, pixels: unfilter(raw, width, height, 1), palette };
}

export function readRgbaPng(bytes) {
  const { width, height, colourType, raw } = readChunks(bytes);
  if (colourType === 3) throw new Error('an indexed-colour PNG');
  const bpp = colourType === 6 ? 4 : 3;
  const pixels = unfilter(raw, width, height, bpp);
  if (bpp === 4) return { width, height, rgba: pixels };
  const rgba = Buffer.alloc(width * height * 4, 0xFF);
  for (let i = 0; i < width * height; ++i) pixels.copy(rgba, i * 4, i * 3, i * 3 + 3);
  return { width, height, rgba };
}
