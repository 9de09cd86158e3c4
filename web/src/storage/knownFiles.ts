// The pictures of each drawing known to be stored, for the life of the page:
// a picture is sent once, and checked again only once a drawing let it go.

const known = new Map<string, Set<string>>();

export function knownFor(canvasId: string): Set<string> {
  let set = known.get(canvasId);
  if (!set) known.set(canvasId, (set = new Set()));
  return set;
}

// A picture removed from the store is no longer known for any drawing.
export function forgetFile(id: string): void {
  for (const set of known.values()) set.delete(id);
}

// For tests: forget which pictures are known to be stored.
export function forgetKnownFiles(): void {
  known.clear();
}
