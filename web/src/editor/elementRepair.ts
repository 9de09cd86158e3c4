// The editor reads some element fields without looking at their type first
// (it walks `boundElements`, trims `link`, maps `points`): one element from
// another device or program with a wrong type there keeps the whole drawing
// from opening. Such fields get the value the editor's own restore fills in
// when there is none; an entry that is not an element at all (not an object,
// no id, no type) is left out. The host's store applies the same rules to
// everything it takes in.

type Fix = (value: unknown) => unknown; // `undefined` leaves the field out

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const isNumber = (value: unknown) => typeof value === "number" && Number.isFinite(value);

const number: Fix = (value) => (isNumber(value) ? value : undefined);
const reference: Fix = (value) => (value === null || typeof value === "string" ? value : null);
const keepOnly = (keep: (item: unknown) => boolean, otherwise: unknown): Fix => (value) =>
  Array.isArray(value) ? (value.every(keep) ? value : value.filter(keep)) : otherwise;

const isBinding = (item: unknown) => isObject(item) && typeof item.id === "string" && typeof item.type === "string";
const isPoint = (item: unknown) => Array.isArray(item) && item.length >= 2 && item.every(isNumber);
const isSegment = (item: unknown) => isObject(item) && isPoint(item.start) && isPoint(item.end) && isNumber(item.index);

// The kinds of element drawn from their points: the editor's restore reads
// them without looking whether there are any.
const DRAWN_FROM_POINTS = new Set(["arrow", "freedraw", "line"]);

const FIXES: Record<string, Fix> = {
  ...Object.fromEntries(
    ["angle", "fontSize", "height", "opacity", "roughness", "strokeWidth", "version", "versionNonce", "width", "x", "y"].map(
      (key) => [key, number],
    ),
  ),
  ...Object.fromEntries(["containerId", "fileId", "frameId", "index", "link"].map((key) => [key, reference])),
  boundElements: (value) => (value === null ? null : keepOnly(isBinding, null)(value)),
  fixedSegments: (value) => (value === null ? null : keepOnly(isSegment, null)(value)), // an elbow arrow's
  boundElementIds: keepOnly((item) => typeof item === "string", undefined), // the older form of boundElements
  groupIds: keepOnly((item) => typeof item === "string", []),
  points: keepOnly(isPoint, []),
  pressures: keepOnly(isNumber, []),
  text: (value) => (typeof value === "string" ? value : ""),
  originalText: (value) => (typeof value === "string" ? value : undefined),
  font: (value) => (typeof value === "string" ? value : undefined),
  customData: (value) => (value === null || isObject(value) ? value : undefined),
};

// The element with its fields put right, the same object when nothing was
// wrong, or null for an entry that is not an element.
export function repairElement(element: unknown): unknown {
  if (!isObject(element) || typeof element.id !== "string" || element.id === "" || typeof element.type !== "string") {
    return null;
  }
  let repaired: Record<string, unknown> | null = null;
  for (const key in element) {
    const fix = FIXES[key];
    if (!fix) continue;
    const value = element[key];
    const fixed = fix(value);
    if (fixed === value) continue;
    repaired ??= { ...element };
    if (fixed === undefined) delete repaired[key];
    else repaired[key] = fixed;
  }
  // A line, an arrow or a freehand line without points gets an empty list,
  // as the editor gives a new one.
  if (DRAWN_FROM_POINTS.has(element.type) && !("points" in element)) {
    repaired ??= { ...element };
    repaired.points = [];
  }
  return repaired ?? element;
}

// The elements of a stored or received drawing, ready for the editor's
// restore; the same array when nothing needed repair.
export function repairElements(elements: unknown): unknown[] {
  if (!Array.isArray(elements)) return [];
  let out: unknown[] | null = null;
  for (let i = 0; i < elements.length; i++) {
    const repaired = repairElement(elements[i]);
    if (repaired === elements[i] && repaired !== null) {
      out?.push(repaired);
      continue;
    }
    out ??= elements.slice(0, i);
    if (repaired !== null) out.push(repaired);
  }
  return out ?? elements;
}
