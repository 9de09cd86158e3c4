// Where the user left each drawing's view (scroll and zoom), kept in the
// page's own storage: a view is not the drawing, so keeping it writes
// nothing to the store and moves no drawing's time. A drawing opened with
// no view kept (imported, made elsewhere, synced from another device) is
// fitted to the window instead.

const KEY = "skevo:views";
const KEPT = 300; // the most recently left drawings

export interface View {
  scrollX: number;
  scrollY: number;
  zoom: number;
}

type Views = Record<string, View & { at: number }>;

function read(): Views {
  try {
    const parsed = JSON.parse(window.localStorage.getItem(KEY) ?? "{}") as unknown;
    return parsed && typeof parsed === "object" ? (parsed as Views) : {};
  } catch {
    return {};
  }
}

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function recalledView(id: string): View | null {
  const view = read()[id];
  if (!view || !finite(view.scrollX) || !finite(view.scrollY) || !finite(view.zoom) || view.zoom <= 0) return null;
  return { scrollX: view.scrollX, scrollY: view.scrollY, zoom: view.zoom };
}

// The view of an editor's state, if it has one.
export function viewOf(appState: unknown): View | null {
  const state = appState as { scrollX?: unknown; scrollY?: unknown; zoom?: { value?: unknown } } | null;
  if (!state || !finite(state.scrollX) || !finite(state.scrollY) || !finite(state.zoom?.value)) return null;
  return { scrollX: state.scrollX, scrollY: state.scrollY, zoom: state.zoom.value };
}

export function rememberView(id: string, view: View): void {
  const views = read();
  views[id] = { ...view, at: Date.now() };
  const ids = Object.keys(views);
  if (ids.length > KEPT) {
    ids.sort((a, b) => views[a].at - views[b].at);
    for (const old of ids.slice(0, ids.length - KEPT)) delete views[old];
  }
  try {
    window.localStorage.setItem(KEY, JSON.stringify(views));
  } catch {
    // A full storage keeps no view: the drawing opens fitted instead.
  }
}
