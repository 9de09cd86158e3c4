// Rendered library-item thumbnails: one cache and one render queue for the
// whole front end, so a large library renders one item after another.

import { THUMBNAIL_CACHE_LIMIT } from "../constants";

const cache = new Map<string, string>();
let chain: Promise<void> = Promise.resolve();

export function cachedThumbnail(itemId: string): string | undefined {
  return cache.get(itemId);
}

// A full cache is emptied whole; thumbnails on screen keep their address.
export function rememberThumbnail(itemId: string, address: string): void {
  if (cache.size >= THUMBNAIL_CACHE_LIMIT) cache.clear();
  cache.set(itemId, address);
}

export function thumbnailCacheSize(): number {
  return cache.size;
}

// Runs `task` after every earlier one; a failed task does not stop the rest.
export function queueThumbnailRender(task: () => Promise<void>): void {
  chain = chain.then(task).catch(() => {});
}

export function svgDataAddress(svg: SVGSVGElement): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(new XMLSerializer().serializeToString(svg))}`;
}
