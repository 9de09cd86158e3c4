import { deflateSync } from "node:zlib";
import { checkEmbeddedSceneSize, EMBEDDED_SCENE_LIMIT, sceneTooLargeMessage } from "./embeddedScene";

// A PNG as the editor exports one with "Embed scene": a tEXt chunk holding
// the compressed scene as a byte string. The image data itself is left out.
function png(sceneBytes: Buffer): Blob {
  const payload = JSON.stringify({ version: "1", encoding: "bstring", compressed: true, encoded: sceneBytes.toString("latin1") });
  const text = Buffer.concat([Buffer.from("application/vnd.excalidraw+json\0", "latin1"), Buffer.from(payload, "latin1")]);
  const chunk = (type: string, data: Buffer) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "latin1");
    return Buffer.concat([head, data, Buffer.alloc(4)]); // the CRC is not checked here
  };
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return new Blob([Buffer.concat([signature, chunk("IHDR", Buffer.alloc(13)), chunk("tEXt", text), chunk("IEND", Buffer.alloc(0))])]);
}

function svg(sceneBytes: Buffer): Blob {
  const payload = JSON.stringify({ version: "1", encoding: "bstring", compressed: true, encoded: sceneBytes.toString("latin1") });
  const base64 = Buffer.from(payload, "latin1").toString("base64");
  return new Blob([`<svg><!-- payload-type:application/vnd.excalidraw+json --><!-- payload-start -->${base64}<!-- payload-end --></svg>`]);
}

describe("a drawing carried by an image", () => {
  it("is refused when it unpacks past the limit, in PNG and SVG alike, and taken within it", async () => {
    const scene = deflateSync(Buffer.from(JSON.stringify({ type: "excalidraw", elements: [], pad: "x".repeat(4096) })));
    const bomb = deflateSync(Buffer.alloc(64 * 1024));
    for (const make of [png, svg]) {
      await expect(checkEmbeddedSceneSize(make(scene), 32 * 1024)).resolves.toBeUndefined();
      await expect(checkEmbeddedSceneSize(make(bomb), 32 * 1024)).rejects.toThrow(sceneTooLargeMessage(32 * 1024));
    }
    // An image without a drawing, or with a damaged one, is left to the editor's loader.
    await expect(checkEmbeddedSceneSize(new Blob(["<svg></svg>"]))).resolves.toBeUndefined();
    await expect(checkEmbeddedSceneSize(png(Buffer.from("not zlib")))).resolves.toBeUndefined();
  });

  // The real limit, against a scene of zeros a few hundred kilobytes small
  // that unpacks to more than 256 MB: measured, never held.
  it("stops a 300 MB bomb at 256 MB", async () => {
    const bomb = deflateSync(Buffer.alloc(300 * 2 ** 20), { level: 9 });
    expect(bomb.length).toBeLessThan(2 ** 20);
    await expect(checkEmbeddedSceneSize(png(bomb))).rejects.toThrow(sceneTooLargeMessage(EMBEDDED_SCENE_LIMIT));
  });
});
