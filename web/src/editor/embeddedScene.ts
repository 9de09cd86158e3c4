// A PNG or SVG exported with "Embed scene" carries its drawing compressed.
// A small file can unpack to gigabytes, and the editor's loader unpacks it
// whole into memory: the size is measured here first, as a stream that keeps
// nothing, and a drawing past the limit is refused before the editor sees it.

export const EMBEDDED_SCENE_LIMIT = 256 * 2 ** 20;

const SCENE_KEYWORD = "application/vnd.excalidraw+json";

export const sceneTooLargeMessage = (limit: number) =>
  `The drawing this image carries is larger than ${Math.round(limit / 2 ** 20)} MB once unpacked; it was not opened.`;

// Bytes of a "byte string" (one character per byte), as the editor writes its
// compressed payload.
function bytesOf(byteString: string): Uint8Array {
  const bytes = new Uint8Array(byteString.length);
  for (let i = 0; i < byteString.length; i++) bytes[i] = byteString.charCodeAt(i) & 0xff;
  return bytes;
}

// The compressed payload of the scene text an image carries, or null when it
// carries none (or carries it uncompressed, bounded by the file's own size).
function compressedPayload(json: string): Uint8Array | null {
  let data: unknown;
  try {
    data = JSON.parse(json);
  } catch {
    return null; // the editor's loader says what is wrong with it
  }
  const { encoded, compressed } = (data ?? {}) as { encoded?: unknown; compressed?: unknown };
  return compressed === true && typeof encoded === "string" ? bytesOf(encoded) : null;
}

function pngPayload(bytes: Uint8Array): Uint8Array | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const latin1 = new TextDecoder("latin1");
  for (let at = 8; at + 12 <= bytes.length; ) {
    const length = view.getUint32(at);
    const type = latin1.decode(bytes.subarray(at + 4, at + 8));
    const data = bytes.subarray(at + 8, Math.min(at + 8 + length, bytes.length));
    if (type === "tEXt") {
      const zero = data.indexOf(0);
      if (zero > 0 && latin1.decode(data.subarray(0, zero)) === SCENE_KEYWORD) {
        return compressedPayload(latin1.decode(data.subarray(zero + 1)));
      }
    }
    if (type === "IEND") break;
    at += 12 + length;
  }
  return null;
}

function svgPayload(text: string): Uint8Array | null {
  const found = /<!-- payload-start -->\s*([A-Za-z0-9+/=\s]+?)\s*<!-- payload-end -->/.exec(text);
  if (!found) return null;
  try {
    return compressedPayload(atob(found[1].replace(/\s+/g, "")));
  } catch {
    return null;
  }
}

// How many bytes `compressed` (zlib) unpacks to, counting up to `limit` + 1 at
// most: reading stops as soon as the limit is passed.
async function unpackedSize(compressed: Uint8Array, limit: number): Promise<number> {
  const stream = new Blob([compressed as BlobPart]).stream().pipeThrough(new DecompressionStream("deflate"));
  const reader = stream.getReader();
  let size = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return size;
      size += value.byteLength;
      if (size > limit) return size;
    }
  } catch {
    return size; // a damaged payload: the editor's loader says so
  } finally {
    reader.cancel().catch(() => {});
  }
}

// Rejects with a message for the user when the image's drawing would unpack
// past `limit`; answers when it is within it or there is none.
export async function checkEmbeddedSceneSize(image: Blob, limit = EMBEDDED_SCENE_LIMIT): Promise<void> {
  const bytes = new Uint8Array(await image.arrayBuffer());
  const png = bytes.length >= 8 && bytes[0] === 0x89 && bytes[1] === 0x50 && bytes[2] === 0x4e && bytes[3] === 0x47;
  const payload = png ? pngPayload(bytes) : svgPayload(new TextDecoder().decode(bytes));
  if (payload && (await unpackedSize(payload, limit)) > limit) throw new Error(sceneTooLargeMessage(limit));
}
