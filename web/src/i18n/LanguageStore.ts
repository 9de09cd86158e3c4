// The language the app is shown in: "System" (the desktop's locale in the
// app, the browser's in a browser) or one the editor offers, kept in the
// page's storage. The editor is told its code; dates, numbers and sorting
// follow it, and a right-to-left language lays the page out mirrored.

import { createStore, useStore } from "zustand";
import { LANGUAGE_KEY } from "../constants";
import { LANGUAGES, type Language } from "./languages";

export const SYSTEM = "system";

const byCode = new Map(LANGUAGES.map((l) => [l.code.toLowerCase(), l]));
const english = byCode.get("en")!;

// The offered language that fits a locale best: the same code, else the
// same language in another region ("de-AT" → "de-DE", "pt" → "pt-PT"),
// else none.
export function matchLanguage(locale: string): Language | null {
  const wanted = locale.toLowerCase().replace("_", "-");
  const exact = byCode.get(wanted);
  if (exact) return exact;
  const base = wanted.split("-")[0];
  const sameBase = LANGUAGES.filter((l) => l.code.toLowerCase().split("-")[0] === base);
  // A language's own country first (pt-PT for "pt", de-DE for "de").
  return sameBase.find((l) => l.code.toLowerCase() === `${base}-${base}`) ?? sameBase[0] ?? null;
}

// The language shown for a choice, given the system's locales in order.
export function resolveLanguage(choice: string, systemLocales: readonly string[]): Language {
  if (choice !== SYSTEM) return byCode.get(choice.toLowerCase()) ?? english;
  for (const locale of systemLocales) {
    const found = matchLanguage(locale);
    if (found) return found;
  }
  return english;
}

function storedChoice(): string {
  try {
    const kept = localStorage.getItem(LANGUAGE_KEY);
    return kept && (kept === SYSTEM || byCode.has(kept.toLowerCase())) ? kept : SYSTEM;
  } catch {
    return SYSTEM;
  }
}

const systemLocales = () => (typeof navigator === "undefined" ? [] : navigator.languages?.length ? navigator.languages : [navigator.language]);

interface LanguageState {
  choice: string;
  language: Language;
}

export const languageStore = createStore<LanguageState>(() => {
  const choice = storedChoice();
  return { choice, language: resolveLanguage(choice, systemLocales()) };
});

// The language "System" stands for.
export const systemLanguage = () => resolveLanguage(SYSTEM, systemLocales());

export function setLanguageChoice(choice: string): void {
  try {
    localStorage.setItem(LANGUAGE_KEY, choice);
  } catch {
    // Kept for this session only.
  }
  languageStore.setState({ choice, language: resolveLanguage(choice, systemLocales()) });
}

export const useLanguage = () => useStore(languageStore, (s) => s.language);
export const useLanguageChoice = () => useStore(languageStore, (s) => s.choice);
// The locale for dates, numbers and sorting.
export const currentLocale = () => languageStore.getState().language.code;

// The page's language and direction follow the choice.
function apply({ language }: LanguageState): void {
  if (typeof document === "undefined") return;
  document.documentElement.lang = language.code;
  document.documentElement.dir = language.rtl ? "rtl" : "ltr";
}
apply(languageStore.getState());
languageStore.subscribe(apply);

// Formatters for the language shown, made once per language and options
// (each caller's options are one constant object): a long list formats
// hundreds of times per render.
type Format = Intl.DateTimeFormat | Intl.RelativeTimeFormat | Intl.Collator | Intl.NumberFormat;
const formats = new WeakMap<object, { locale: string; format: Format }>();
function cached<T extends Format>(options: object, make: (locale: string) => T): T {
  const locale = currentLocale();
  const kept = formats.get(options);
  if (kept?.locale === locale) return kept.format as T;
  const format = make(locale);
  formats.set(options, { locale, format });
  return format;
}
export const dateFormat = (options: Readonly<Intl.DateTimeFormatOptions>) =>
  cached(options, (locale) => new Intl.DateTimeFormat(locale, options));
export const relativeFormat = (options: Readonly<Intl.RelativeTimeFormatOptions>) =>
  cached(options, (locale) => new Intl.RelativeTimeFormat(locale, options));
export const collator = (options: Readonly<Intl.CollatorOptions>) => cached(options, (locale) => new Intl.Collator(locale, options));
export const numberFormat = (options: Readonly<Intl.NumberFormatOptions>) =>
  cached(options, (locale) => new Intl.NumberFormat(locale, options));
