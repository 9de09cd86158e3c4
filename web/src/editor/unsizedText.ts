// The editor's restore leaves out an element with no size, and a text stored
// without one (as some programs and hand-written scenes leave it) would then
// vanish from the scene, and from the drawing with the next save. Such a text
// gets a size from its lines first; the editor measures it again once the
// text is edited.

const isText = (e: unknown): e is Record<string, unknown> =>
  typeof e === "object" && e !== null && (e as { type?: unknown }).type === "text";

const positive = (value: unknown) => typeof value === "number" && Number.isFinite(value) && value > 0;

export function withSizedTexts<T>(elements: T[]): T[] {
  let out: T[] | null = null;
  elements.forEach((element, i) => {
    if (!isText(element) || (positive(element.width) && positive(element.height))) return;
    const text = typeof element.text === "string" ? element.text : typeof element.originalText === "string" ? element.originalText : "";
    if (text === "") return; // an empty text is the editor's to drop
    const size = positive(element.fontSize) ? (element.fontSize as number) : 20;
    const lineHeight = positive(element.lineHeight) ? (element.lineHeight as number) : 1.25;
    const lines = text.split("\n");
    const longest = Math.max(...lines.map((line) => [...line].length));
    out ??= elements.slice();
    out[i] = {
      ...element,
      width: positive(element.width) ? element.width : Math.max(1, Math.ceil(longest * size * 0.6)),
      height: positive(element.height) ? element.height : Math.ceil(lines.length * size * lineHeight),
    } as T;
  });
  return out ?? elements;
}
