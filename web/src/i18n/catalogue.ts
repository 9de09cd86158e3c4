// The app's own texts, English first, through one message catalogue with the
// language's plural rules (i18next). Every catalogue ships inside the app;
// English is in its code, each other language is a file of its own, read
// before the page is drawn in it. A language without a catalogue of its own
// shows English; a key missing in one shows the English text, never the key.

import i18next from "i18next";
import { useSyncExternalStore } from "react";
import en from "./catalogue/en.json";
import { currentLocale, languageStore, numberFormat } from "./LanguageStore";

const PLAIN_NUMBER = {} as const;

const readers = new Map<string, () => Promise<{ default: object }>>([
  ["de", () => import("./catalogue/de.json")],
  ["fr", () => import("./catalogue/fr.json")],
  ["es", () => import("./catalogue/es.json")],
  ["pt-BR", () => import("./catalogue/pt-BR.json")],
  ["zh-CN", () => import("./catalogue/zh-CN.json")],
  ["ja", () => import("./catalogue/ja.json")],
  ["ru", () => import("./catalogue/ru.json")],
  ["ar", () => import("./catalogue/ar.json")],
]);

// The languages with a catalogue: "en", "de", "pt-BR", ...
export const CATALOGUE_CODES: readonly string[] = ["en", ...readers.keys()];
export const ENGLISH: object = en;

// The catalogue for an editor language code: its own ("pt-BR", "zh-CN"),
// else its language's ("de-DE" → "de"), else English.
export function catalogueFor(code: string): string {
  if (CATALOGUE_CODES.includes(code)) return code;
  const base = code.split("-")[0];
  return CATALOGUE_CODES.includes(base) ? base : "en";
}

void i18next.init({
  resources: { en: { translation: en } },
  lng: "en",
  fallbackLng: "en",
  interpolation: {
    escapeValue: false, // React escapes
    // Every number in a message in the language's form ("12.345", "١٢").
    alwaysFormat: true,
    format: (value: unknown) => (typeof value === "number" ? numberFormat(PLAIN_NUMBER).format(value) : (value as string)),
  },
  initAsync: false,
  showSupportNotice: false,
});

// A language's catalogue, read once.
const reads = new Map<string, Promise<void>>();
export function loadCatalogue(code: string): Promise<void> {
  const read = readers.get(code);
  if (!read) return Promise.resolve();
  const known = reads.get(code);
  if (known) return known;
  const loading = read().then((catalogue) => void i18next.addResourceBundle(code, "translation", catalogue.default));
  // A failed read is tried again the next time the language is chosen.
  loading.catch(() => reads.delete(code));
  reads.set(code, loading);
  return loading;
}

// The texts follow the chosen language once its catalogue is read; until
// then (or should it fail to load) they stay as they were.
let shown: Promise<unknown> = Promise.resolve(null);
function showChosenLanguage(): void {
  const code = catalogueFor(languageStore.getState().language.code);
  shown = loadCatalogue(code).then(
    async () => {
      if (catalogueFor(languageStore.getState().language.code) !== code) return null;
      await i18next.changeLanguage(code);
      languageInPlace();
      return null;
    },
    (error: unknown) => error,
  );
}
showChosenLanguage();
languageStore.subscribe(showChosenLanguage);

// Answers once the chosen language's texts are in place (the page is first
// drawn after it), with the failure if they could not be read.
export const languageShown = (): Promise<unknown> => shown;

// A text without placeholders is looked up once per language: a page asks
// for hundreds as it renders, and i18next's own lookup costs tens of
// microseconds each (32 ms of the app's first render, profiled). A text
// with values (a count, a title) is kept for those values: each card of a
// list asks for its own again as the list renders again, and filling them
// in costs i18next a tenth of a millisecond or more (49-72 ms of the
// workspace's renders as 1,000 drawings came in, profiled).
const plain = new Map<string, string>();
const filled = new Map<string, string>();
const FILLED_KEPT = 5000;
const translate = i18next.t.bind(i18next);
const isValue = (value: unknown) => typeof value === "string" || typeof value === "number" || typeof value === "boolean";
export const t = ((key: string, options?: unknown) => {
  if (typeof key !== "string") return translate(key as never, options as never);
  let kept = plain;
  let cacheKey = `${i18next.language}\u0000${key}`;
  if (options !== undefined) {
    // Only plain values: anything else goes to i18next every time.
    if (typeof options !== "object" || options === null || !Object.values(options).every(isValue)) {
      return translate(key as never, options as never);
    }
    kept = filled;
    // Numbers are written in the chosen locale's form ("de-CH" beside "de").
    cacheKey += `\u0000${currentLocale()}\u0000${JSON.stringify(options)}`;
    if (filled.size >= FILLED_KEPT) filled.clear();
  }
  let text = kept.get(cacheKey);
  if (text === undefined) {
    text = translate(key as never, options as never) as unknown as string;
    kept.set(cacheKey, text);
  }
  return text;
}) as typeof translate;

// The language the page is shown in: the chosen one once its texts are in
// place. Components follow it; what writes dates or sorts names by it
// changes with the words around it.
let shownLanguage = languageStore.getState().language;
const followers = new Set<() => void>();
function languageInPlace(): void {
  shownLanguage = languageStore.getState().language;
  for (const follower of followers) follower();
}
const follow = (follower: () => void) => {
  followers.add(follower);
  return () => void followers.delete(follower);
};
export const useShownLanguage = () => useSyncExternalStore(follow, () => shownLanguage);

// A component's texts, shown again in a new language. The function is
// another one in each language, so that what is worked out from it (a
// memo that lists it) is worked out again.
const perLanguage = new Map<string, typeof t>();
export const useT = (): typeof t => {
  const language = useShownLanguage().code;
  let inLanguage = perLanguage.get(language);
  if (!inLanguage) {
    inLanguage = ((key: string, options?: unknown) => t(key as never, options as never)) as typeof t;
    perLanguage.set(language, inLanguage);
  }
  return inLanguage;
};
