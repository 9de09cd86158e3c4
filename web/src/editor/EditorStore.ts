// The open drawing: what was loaded, what the editor last changed, and its
// save status. The autosave and the page read and change it.

import { createStore, useStore } from "zustand";
import { takeViewFields } from "./drawingFile";
import * as storage from "../storage/storage";
import * as versions from "../storage/versions";
import type { Canvas } from "../storage/storage";
import { type BinaryFiles, loadFiles, usedFileIds } from "../storage/files";
import { notifyCanvasUpdated } from "../storage/events";
import { errorMessage, timed, withTimeout } from "../ui/withTimeout";
import { clearNotice, reportFailure } from "../ui/notices";
import { SAVE_TIMEOUT_MS } from "../constants";
import { previewAfterSave, runPendingPreview } from "./previewAfterSave";
import { repairElements } from "./elementRepair";
import { withSizedTexts } from "./unsizedText";
import { viewTakesIn } from "../storage/syncBase";
import { isReadOnly } from "../storage/writable";
import { t } from "../i18n/catalogue";

export type SaveStatus = "saved" | "saving" | "unsaved";

// A save the host never answers would hold the save flag for good and no
// later change would be written; past this limit it counts as failed.

// viewBackgroundColor is kept but a change of it alone is not counted.
const COMPARED_VIEW_KEYS = ["gridSize", "zenModeEnabled", "gridModeEnabled", "viewModeEnabled"] as const;

export interface EditorState {
  canvasData: Canvas | null;
  elements: readonly unknown[];
  appState: Record<string, unknown>;
  // The editor's pictures, by file id: what it was opened with and what it
  // has added since.
  files: BinaryFiles;
  loading: boolean;
  loadError: string | null;
  // Why the editor could not take the stored drawing in: it is then shown
  // as such and never saved, so that what is stored stays as it is.
  unopenable: string | null;
  saveStatus: SaveStatus;
  titleInput: string;
  isEditingTitle: boolean;
  excalidrawAPI: unknown;
}

export const initialEditorState: EditorState = {
  canvasData: null,
  elements: [],
  appState: {},
  files: {},
  loading: true,
  loadError: null,
  unopenable: null,
  saveStatus: "saved",
  titleInput: "",
  isEditingTitle: false,
  excalidrawAPI: null,
};

export const editorStore = createStore<EditorState>(() => ({ ...initialEditorState }));

const set = (partial: Partial<EditorState>) => editorStore.setState(partial);
const get = () => editorStore.getState();

// The five view fields a drawing keeps: the same ones an imported file gives.
export const viewStateSubset = takeViewFields;

// (id, version) of every element, deleted ones included, in order.
type Signature = { ids: unknown[]; versions: unknown[] };

function signatureOf(elements: readonly unknown[]): Signature {
  const ids = new Array(elements.length);
  const versions = new Array(elements.length);
  for (let i = 0; i < elements.length; i++) {
    const element = elements[i] as { id?: unknown; version?: unknown } | null;
    ids[i] = element?.id;
    versions[i] = element?.version;
  }
  return { ids, versions };
}

// Values no view shows.
// The drawing whose version at opening is to be kept once the editor has
// taken it in.
let openedVersionDue: string | null = null;
let signature: Signature = { ids: [], versions: [] };
let snapshot: Record<string, unknown> = {};
let saving = false;
// Whether a save of the open drawing is on its way.
export const saveRunning = () => saving;
let loadSequence = 0;
// Counted changes; a save records the count it wrote, so a change made while
// it ran leaves the drawing "unsaved" afterwards.
let changeCount = 0;
// Belongs to the open drawing; a save started for an earlier one does not
// touch the status of the drawing opened after it.
let generation = 0;

export function elementsChanged(elements: readonly unknown[]): boolean {
  if (elements.length !== signature.ids.length) return true;
  for (let i = 0; i < elements.length; i++) {
    const element = elements[i] as { id?: unknown; version?: unknown } | null;
    if (element?.id !== signature.ids[i] || element?.version !== signature.versions[i]) return true;
  }
  return false;
}

function viewStateChanged(appState: unknown): boolean {
  const next = storage.isPlainObject(appState) ? appState : {};
  return COMPARED_VIEW_KEYS.some((key) => next[key] !== snapshot[key]);
}

// The editor's first report of the drawing it opened: its own form of the
// stored scene (missing fields filled in, fractional indices given where
// there were none), which is what later changes are counted from. Opening
// a drawing and leaving it writes nothing.
export function takeOpenedScene(elements: readonly unknown[], appState: unknown, files?: unknown): void {
  if (files && typeof files === "object" && files !== get().files) set({ files: files as BinaryFiles });
  signature = signatureOf(elements);
  snapshot = viewStateSubset(appState);
  // The store holds the editor's form of the scene from now on, not the one
  // read from the store (a second copy of a large scene is many MB).
  if (get().elements !== elements && get().saveStatus === "saved") set({ elements });
  // Changed since its last version (elsewhere, or before versions were
  // kept): what it was at opening can be gone back to.
  const id = get().canvasData?.id;
  if (!id || openedVersionDue !== id) return;
  openedVersionDue = null;
  if (get().unopenable || isReadOnly()) return;
  storage.keepOpenedVersion(id).catch((error: unknown) => reportFailure(t("editor.keepVersionFailed"), error));
}

// The editor could not take in the drawing it was given: it is shown as
// such, never saved, and its stored elements are read again as they are,
// to be exported.
export async function editorCouldNotOpen(id: string, reason: string): Promise<void> {
  if (get().canvasData?.id !== id) return;
  openedVersionDue = null;
  set({ unopenable: reason });
  const stored = await storage.loadCanvas(id).catch(() => null);
  const canvas = get().canvasData;
  if (stored && canvas?.id === id && get().unopenable === reason) set({ canvasData: { ...canvas, elements: stored.elements } });
}

// Whether the editor failed to take in the scene it was given: answered
// once it has had the chance, from what its scene holds then (empty, for
// elements given) and the editor's own restore of the same scene. The
// reason when it failed, else null.
export function whyNotOpened(
  restore: (scene: { elements: readonly unknown[]; appState: Record<string, unknown> }) => unknown,
  given: readonly unknown[], appState: Record<string, unknown>, shownCount: number,
): string | null {
  if (given.length === 0 || shownCount > 0) return null;
  try {
    restore({ elements: given, appState });
    return null; // every element was left out: an empty drawing is no failure
  } catch (error) {
    return errorMessage(error) ?? t("editor.unreadable");
  }
}

// `files` is the editor's own record of pictures (its third callback
// argument); it is kept as given, since the editor replaces it on change.
export function handleExcalidrawChange(elements: readonly unknown[], appState: unknown, files?: unknown): void {
  // An editor that has not taken its scene in yet holds nothing of the
  // drawing: its empty scene must never stand for the drawing's content.
  if ((appState as { isLoading?: unknown } | null)?.isLoading === true || get().unopenable) return;
  if (files && typeof files === "object" && files !== get().files) set({ files: files as BinaryFiles });
  if (!elementsChanged(elements) && !viewStateChanged(appState)) return;
  signature = signatureOf(elements);
  snapshot = viewStateSubset(appState);
  changeCount++;
  set({ elements: elements.slice(), appState: snapshot, saveStatus: "unsaved" });
}

// A change made outside the editor's notifications (an imported file).
export function replaceContent(elements: readonly unknown[], appState: Record<string, unknown>, files: BinaryFiles = {}): void {
  changeCount++;
  set({ elements: elements.slice(), appState, files: { ...get().files, ...files }, saveStatus: "unsaved" });
}

interface StoredDrawing {
  canvas: Canvas | null;
  files: BinaryFiles[string][];
}

// A drawing and its pictures, read in one step: the pictures come with it,
// so that they show at once; a drawing whose pictures cannot be read still
// opens, and says so.
async function readDrawing(id: string): Promise<StoredDrawing> {
  viewTakesIn(id);
  const canvas = await storage.loadCanvas(id);
  const files = canvas
    ? await loadFiles(id, usedFileIds(Array.isArray(canvas.elements) ? canvas.elements : [])).catch((error: unknown) => {
        reportFailure(t("editor.picturesFailed"), error);
        return [];
      })
    : [];
  return { canvas, files };
}

// The read of the drawing the page was opened on, started as the page
// starts (while the app's and the editor's code load): the first opening of
// that drawing takes it, any later one reads afresh.
let early: { id: string; read: Promise<StoredDrawing> } | null = null;

export function readAddressedDrawing(path: string = window.location.pathname): void {
  const id = /^\/canvas\/([^/]+)$/.exec(path)?.[1];
  if (!id || early) return;
  early = { id: decodeURIComponent(id), read: readDrawing(decodeURIComponent(id)) };
  early.read.catch(() => undefined); // its failure shows when it is taken
}

export async function fetchCanvas(id: string): Promise<void> {
  const sequence = ++loadSequence;
  set({ loading: true, loadError: null, unopenable: null });
  const read = early?.id === id ? early.read : readDrawing(id);
  early = null;
  try {
    const { canvas, files } = await read;
    if (sequence !== loadSequence) return;
    if (!canvas) {
      set({ loadError: t("editor.notFound") });
    } else {
      const appState = storage.sanitizeAppState(canvas.appState);
      // Put right where the editor would fail on it; the editor's own
      // restore, as it opens the drawing, does the rest (and a drawing it
      // cannot read is then shown as such: `editorCouldNotOpen`).
      const elements = withValidIndices(withSizedTexts(repairElements(canvas.elements)));
      signature = signatureOf(elements);
      snapshot = viewStateSubset(appState);
      set({
        // The stored elements as they came are read again only for a drawing
        // that cannot be opened (to be exported as they are): the editor
        // holds its own form of them, and a second copy of a large scene is
        // many MB.
        canvasData: { ...canvas, appState, elements: [] },
        elements,
        appState,
        files: Object.fromEntries(files.map((file) => [file.id, file])),
        titleInput: String(canvas.title ?? ""),
        loadError: null,
        unopenable: null,
      });
      openedVersionDue = id;
    }
  } catch (error) {
    if (sequence !== loadSequence) return;
    console.error("Failed to load drawing:", error);
    set({ loadError: errorMessage(error) ?? t("editor.loadFailed") });
  } finally {
    if (sequence === loadSequence) set({ loading: false });
  }
}

const saveNoticeKey = (id: string) => `save-${id}`;

// The autosave tries again on its own; the notice stays until a save works.
// A drawing that is no longer stored (deleted elsewhere, or left behind by a
// change of database) cannot be saved again: its content can be kept as a
// new drawing instead.
function reportSaveFailure(id: string, error: unknown): void {
  if (errorMessage(error) === storage.noDrawing(id)) {
    reportFailure(t("editor.noLongerStored"), error, {
      key: saveNoticeKey(id),
      retry: () => void keepAsNewDrawing(),
      retryLabel: t("editor.keepAsNew"),
    });
    return;
  }
  reportFailure(t("editor.saveFailed"), error, { key: saveNoticeKey(id), retry: () => void save(id) });
}

// Stores the open content as a new drawing and opens it. Answers its id.
export async function keepAsNewDrawing(
  open: (id: string) => void = (id) => window.location.assign(`/canvas/${id}`),
): Promise<string | null> {
  const { canvasData, elements, appState, files } = get();
  try {
    const canvas = await storage.createCanvas(t("editor.keptTitle", { title: String(canvasData?.title ?? t("editor.drawing")) }));
    await storage.saveCanvas(canvas.id, elements as unknown[], appState, files);
    if (canvasData) clearNotice(saveNoticeKey(canvasData.id));
    notifyCanvasUpdated();
    open(canvas.id);
    return canvas.id;
  } catch (error) {
    reportFailure(t("editor.keepFailed"), error, { retry: () => void keepAsNewDrawing(open) });
    return null;
  }
}

const INTERACTION_POLL_MS = 100;

// Whether `key` is a fractional index the editor can place elements after:
// an integer part whose length its first letter gives, then a fraction that
// does not end in "0". A malformed one (from a damaged file or another
// program) would make every new element fail to be added.
export function isValidIndex(key: unknown): boolean {
  if (typeof key !== "string" || !/^[0-9A-Za-z]+$/.test(key)) return false;
  const head = key.charCodeAt(0);
  const integer = head >= 97 && head <= 122 ? head - 97 + 2 : head >= 65 && head <= 90 ? 90 - head + 2 : 0;
  if (integer === 0 || key.length < integer || key === `A${"0".repeat(26)}`) return false;
  return !key.slice(integer).endsWith("0");
}

// The elements with malformed indices dropped, for the editor to give them
// new ones in their place (the array order is kept).
export function withValidIndices(elements: readonly unknown[]): unknown[] {
  return elements.map((element) => {
    const index = (element as { index?: unknown } | null)?.index;
    if (index === undefined || index === null || isValidIndex(index)) return element;
    const { index: _dropped, ...rest } = element as Record<string, unknown>;
    return rest;
  });
}

// What the editor component offers for a content change from outside.
interface SceneApi {
  addFiles(files: BinaryFiles[string][]): void;
  updateScene(scene: { elements?: readonly unknown[]; appState?: Record<string, unknown> }): void;
  getSceneElementsIncludingDeleted?(): readonly unknown[];
  getAppState?(): Record<string, unknown>;
}

type Reconcile = typeof import("@excalidraw/excalidraw").reconcileElements;

// The shown elements with the stored ones taken in by the editor's own rule
// (the higher version wins, an equal version goes to the lower nonce; an
// element being edited stays as shown), in its order. Null when nothing
// changes.
export function mergeStored(
  reconcile: Reconcile, shown: readonly unknown[], stored: readonly unknown[], appState: Record<string, unknown> = {},
): unknown[] | null {
  const merged = reconcile(shown as never, stored as never, appState as never) as unknown[];
  if (merged.length === shown.length && merged.every((element, i) => sameState(element, shown[i]))) return null;
  return merged;
}

// One state of one element: the same id, version and nonce.
function sameState(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  const [x, y] = [a as Record<string, unknown> | null, b as Record<string, unknown> | null];
  return !!x && !!y && x.id === y.id && x.version === y.version && x.versionNonce === y.versionNonce;
}

// Whether the elements are the stored ones, the same objects in any order.
function allStored(elements: readonly unknown[], stored: readonly unknown[]): boolean {
  const from = new Set(stored);
  return elements.length === stored.length && elements.every((element) => from.has(element));
}

// Whether the user is in the middle of a stroke, a drag or a text edit.
function interacting(api: SceneApi | null): boolean {
  const state = api?.getAppState?.();
  if (!state) return false;
  return (
    state.cursorButton === "down" || !!state.newElement || !!state.resizingElement || !!state.editingTextElement ||
    !!state.multiElement || !!state.selectedElementsAreBeingDragged
  );
}

// Takes in what another device changed of the open drawing, as the host's
// sync run `run` stored it: its stored elements merge into the scene, the
// user's own newer strokes kept. A stroke or drag under way is finished
// first; the merge itself is one step. A merge that leaves the scene as
// stored is not saved back.
export async function takeSyncedContent(id: string, run?: number): Promise<void> {
  if (get().canvasData?.id !== id) return;
  viewTakesIn(id, run);
  const canvas = await storage.loadCanvas(id);
  if (!canvas || get().canvasData?.id !== id) return;
  if (canvas.title !== get().canvasData?.title && !get().isEditingTitle) {
    set({ canvasData: { ...get().canvasData!, title: canvas.title }, titleInput: String(canvas.title ?? "") });
  }
  // Elements from another device are put in the editor's own form first, as
  // on opening: missing fields filled in, broken ones left out.
  const { restoreElements, reconcileElements } = await import("@excalidraw/excalidraw");
  const raw = withValidIndices(withSizedTexts(repairElements(canvas.elements)));
  const stored = restoreElements(raw as Parameters<typeof restoreElements>[0], null, { repairBindings: true }) as unknown[];
  const files = await loadFiles(id, usedFileIds(stored).filter((f) => !get().files[f])).catch(() => []);
  while (interacting(get().excalidrawAPI as SceneApi | null)) {
    await new Promise((resolve) => setTimeout(resolve, INTERACTION_POLL_MS));
  }
  if (get().canvasData?.id !== id) return;
  const api = get().excalidrawAPI as SceneApi | null;
  const shown = api?.getSceneElementsIncludingDeleted?.() ?? get().elements;
  const merged = mergeStored(reconcileElements, shown, stored, api?.getAppState?.());
  if (!merged) return;
  // The store holds the merged scene at once (a save may follow right away);
  // the editor reports it back as a change, which is saved unless it is
  // what the store holds already.
  if (allStored(merged, stored)) signature = signatureOf(merged);
  set({ elements: merged, files: { ...get().files, ...Object.fromEntries(files.map((file) => [file.id, file])) } });
  if (api) {
    api.addFiles(files);
    api.updateScene({ elements: merged });
  }
}

// Shows the stored content of the open drawing in the editor again (after a
// version was restored) without counting it as a change to save.
export async function showStoredContent(id: string): Promise<void> {
  const canvas = await storage.loadCanvas(id);
  if (!canvas) throw new Error(storage.noDrawing(id));
  const elements = withValidIndices(withSizedTexts(repairElements(canvas.elements)));
  const appState = storage.sanitizeAppState(canvas.appState);
  const files = await loadFiles(id, usedFileIds(elements));
  if (get().canvasData?.id !== id) return;
  signature = signatureOf(elements);
  snapshot = viewStateSubset(appState);
  const byId = Object.fromEntries(files.map((file) => [file.id, file]));
  set({ elements, appState, files: { ...get().files, ...byId }, saveStatus: "saved" });
  const api = get().excalidrawAPI as SceneApi | null;
  if (api) {
    api.addFiles(files);
    api.updateScene({ elements, appState });
  }
}

// Brings back a version of the open drawing: what is shown now is written
// and kept as a version first, so nothing is lost. Answers whether it worked.
export async function restoreVersionInEditor(id: string, versionId: number): Promise<boolean> {
  try {
    await flushPendingSave(id);
    await storage.writesDone(id);
    await versions.restoreVersion(id, versionId);
    // A drawing the editor could not open is tried again with the version.
    if (get().unopenable) await fetchCanvas(id);
    else await showStoredContent(id);
    notifyCanvasUpdated();
    return true;
  } catch (error) {
    reportFailure(t("history.restoreFailed"), error, { retry: () => void restoreVersionInEditor(id, versionId) });
    return false;
  }
}

export async function save(id: string): Promise<void> {
  if (saving || get().unopenable || isReadOnly()) return;
  saving = true;
  const mine = generation;
  const written = changeCount;
  set({ saveStatus: "saving" });
  const { elements, appState, files } = get();
  try {
    const started = performance.now();
    await withTimeout(storage.saveCanvas(id, elements as unknown[], appState, files), SAVE_TIMEOUT_MS, "Save drawing");
    timed("skevo:save", started); // for the benchmarks
    clearNotice(saveNoticeKey(id));
    previewAfterSave(id, elements, appState, files);
    if (mine === generation) set({ saveStatus: changeCount === written ? "saved" : "unsaved" });
  } catch (error) {
    reportSaveFailure(id, error);
    if (mine === generation) set({ saveStatus: "unsaved" });
  } finally {
    if (mine === generation) saving = false;
  }
}

// Writes what is not saved yet, at once: when the page is left, another
// drawing is opened or the window closes. Answers when every write of the
// drawing, a save already on its way included, is stored.
export async function flushPendingSave(id: string | undefined): Promise<void> {
  if (!id) return;
  if (get().saveStatus === "unsaved" && !get().loading && !get().unopenable && !isReadOnly()) {
    const { elements, appState, files } = get();
    try {
      await storage.saveCanvas(id, elements as unknown[], appState, files);
      clearNotice(saveNoticeKey(id));
      previewAfterSave(id, elements, appState, files);
    } catch (error) {
      reportSaveFailure(id, error);
    }
  }
  await storage.writesDone(id);
  void runPendingPreview();
}

// What an editor kept alive behind its tab offers to be shown again.
export interface LiveSceneApi {
  getSceneElementsIncludingDeleted(): readonly unknown[];
  getAppState(): Record<string, unknown>;
  getFiles(): unknown;
}

// Shows again a drawing whose editor stayed alive behind its tab: the store
// takes the editor's scene as it stands (its view, selection and history
// stay with the editor), then what changed meanwhile in the store (another
// device, a restore) merges in as a sync does.
export function resumeCanvas(canvas: Canvas, api: LiveSceneApi): void {
  loadSequence++;
  generation++;
  saving = false;
  const elements = api.getSceneElementsIncludingDeleted();
  const appState = api.getAppState();
  signature = signatureOf(elements);
  snapshot = viewStateSubset(appState);
  editorStore.setState(
    {
      ...initialEditorState,
      canvasData: canvas,
      elements: elements.slice(),
      appState: snapshot,
      files: (api.getFiles() ?? {}) as BinaryFiles,
      titleInput: String(canvas.title ?? ""),
      loading: false,
      excalidrawAPI: api,
    },
    true,
  );
  void takeSyncedContent(canvas.id).catch((error: unknown) => reportFailure(t("editor.changesFailed"), error));
}

export function reset(): void {
  loadSequence++;
  generation++;
  saving = false;
  signature = { ids: [], versions: [] };
  snapshot = {};
  editorStore.setState({ ...initialEditorState }, true);
}

export function setTitleInput(titleInput: string): void {
  set({ titleInput });
}

export function setIsEditingTitle(isEditingTitle: boolean): void {
  set({ isEditingTitle });
}

export function setExcalidrawAPI(excalidrawAPI: unknown): void {
  set({ excalidrawAPI });
}

export function setCanvasTitle(title: string): void {
  const canvas = get().canvasData;
  if (canvas) set({ canvasData: { ...canvas, title } });
}

export function useEditor<T>(selector: (state: EditorState) => T): T {
  return useStore(editorStore, selector);
}
