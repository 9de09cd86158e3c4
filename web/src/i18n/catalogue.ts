// The app's own texts, English first, through one message catalogue with the
// language's plural rules (i18next). Every catalogue ships inside the app.
// A language without a catalogue of its own shows English; a key missing in
// one shows the English text, never the key.

import i18next from "i18next";
import { initReactI18next, useTranslation } from "react-i18next";
import ar from "./catalogue/ar.json";
import de from "./catalogue/de.json";
import en from "./catalogue/en.json";
import es from "./catalogue/es.json";
import fr from "./catalogue/fr.json";
import ja from "./catalogue/ja.json";
import ptBR from "./catalogue/pt-BR.json";
import ru from "./catalogue/ru.json";
import zhCN from "./catalogue/zh-CN.json";
import { languageStore, numberFormat } from "./LanguageStore";

const PLAIN_NUMBER = {} as const;

export const CATALOGUES: Record<string, object> = { en, de, fr, es, "pt-BR": ptBR, "zh-CN": zhCN, ja, ru, ar };

// The catalogue for an editor language code: its own ("pt-BR", "zh-CN"),
// else its language's ("de-DE" → "de"), else English.
export function catalogueFor(code: string): string {
  if (CATALOGUES[code]) return code;
  const base = code.split("-")[0];
  return CATALOGUES[base] ? base : "en";
}

void i18next.use(initReactI18next).init({
  resources: Object.fromEntries(Object.entries(CATALOGUES).map(([lng, translation]) => [lng, { translation }])),
  lng: catalogueFor(languageStore.getState().language.code),
  fallbackLng: "en",
  interpolation: {
    escapeValue: false, // React escapes
    // Every number in a message in the language's form ("12.345", "١٢").
    alwaysFormat: true,
    format: (value: unknown) => (typeof value === "number" ? numberFormat(PLAIN_NUMBER).format(value) : (value as string)),
  },
  initAsync: false,
});
languageStore.subscribe(({ language }) => void i18next.changeLanguage(catalogueFor(language.code)));

// A text without placeholders is looked up once per language: a page asks
// for hundreds as it renders, and i18next's own lookup costs tens of
// microseconds each (32 ms of the app's first render, profiled).
const plain = new Map<string, string>();
const translate = i18next.t.bind(i18next);
export const t = ((key: string, options?: unknown) => {
  if (options !== undefined || typeof key !== "string") return translate(key as never, options as never);
  const cacheKey = `${i18next.language}\u0000${key}`;
  let text = plain.get(cacheKey);
  if (text === undefined) {
    text = translate(key) as string;
    plain.set(cacheKey, text);
  }
  return text;
}) as typeof translate;

// A component's texts, shown again in a new language. The function is
// another one in each language, so that what is worked out from it (a
// memo that lists it) is worked out again.
const perLanguage = new Map<string, typeof t>();
export const useT = (): typeof t => {
  const language = useTranslation().i18n.language;
  let inLanguage = perLanguage.get(language);
  if (!inLanguage) {
    inLanguage = ((key: string, options?: unknown) => t(key as never, options as never)) as typeof t;
    perLanguage.set(language, inLanguage);
  }
  return inLanguage;
};
