// The page's Content-Security-Policy: scripts only from the app (and the
// inline start scripts of its own page, by hash), frames only from the
// sites the editor embeds, no plugins, no <base>. Built into the page's
// head at build time.

// The frame sources of the editor's embeds (videos, design files, code
// sandboxes); providers it would write into the page's own origin are shown
// as cards instead and need none.
export const EMBED_FRAME_SOURCES = [
  "https://www.youtube.com",
  "https://www.youtube-nocookie.com",
  "https://player.vimeo.com",
  "https://www.figma.com",
  "https://stackblitz.com",
  "https://*.simplepdf.eu",
  "https://link.excalidraw.com",
  "https://www.val.town",
  "https://giphy.com",
];

export function contentPolicy(scriptHashes: readonly string[]): string {
  const hashes = scriptHashes.map((hash) => `'sha256-${hash}'`).join(" ");
  return [
    "default-src 'self'",
    `script-src 'self' 'wasm-unsafe-eval'${hashes ? ` ${hashes}` : ""}`,
    "worker-src 'self' blob:",
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data: blob: https: http:",
    // The editor names a public copy of its fonts after its own; they load
    // from the app, and the second name is never reached.
    "font-src 'self' data: https://esm.sh",
    // The bridge, the library catalogue (any address the user sets) and the
    // editor's own fetches of pictures it holds as data or blobs.
    "connect-src 'self' skevo-ipc: data: blob: https: http:",
    `frame-src ${EMBED_FRAME_SOURCES.join(" ")}`,
    "child-src 'self' blob:",
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join("; ");
}
