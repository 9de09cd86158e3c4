// The snippet a search shows, by the store's rule (its cases are shared:
// store/fixtures/rules/snippets.json): the stretch around the first word that
// starts with a typed word, each such whole word between U+0002 and U+0003,
// measured in UTF-8 bytes as the store measures it.

const BEFORE = 40;
const LENGTH = 120;
const SPACE = 0x20;
const encoder = new TextEncoder();
const decoder = new TextDecoder();

// Letters and digits of ASCII, and every byte past it, as the index splits words.
const isWordByte = (b: number) => b >= 0x80 || (b >= 0x30 && b <= 0x39) || (b >= 0x41 && b <= 0x5a) || (b >= 0x61 && b <= 0x7a);
const lower = (b: number) => (b >= 0x41 && b <= 0x5a ? b + 0x20 : b);

function typedWords(typed: string): Uint8Array[] {
  const bytes = encoder.encode(typed);
  const words: Uint8Array[] = [];
  for (let at = 0; at < bytes.length; ) {
    while (at < bytes.length && !isWordByte(bytes[at])) at++;
    const start = at;
    while (at < bytes.length && isWordByte(bytes[at])) at++;
    if (at > start) words.push(bytes.subarray(start, at));
  }
  return words;
}

function startsWord(text: Uint8Array, at: number, word: Uint8Array): boolean {
  if (at > 0 && isWordByte(text[at - 1])) return false;
  if (text.length - at < word.length) return false;
  for (let i = 0; i < word.length; i++) if (lower(text[at + i]) !== lower(word[i])) return false;
  return true;
}

export function searchSnippet(text: string, typed: string): string {
  const bytes = encoder.encode(text);
  const words = typedWords(typed);
  let first = -1;
  for (let at = 0; at < bytes.length && first < 0; at++) {
    if (words.some((word) => startsWord(bytes, at, word))) first = at;
  }
  if (first < 0) return "";
  let start = 0;
  if (first > BEFORE) {
    const space = bytes.lastIndexOf(SPACE, first - BEFORE);
    start = space <= 0 ? 0 : space + 1;
  }
  let end = Math.min(bytes.length, start + LENGTH);
  while (end < bytes.length && (bytes[end] & 0xc0) === 0x80) end++; // whole characters
  const out: number[] = [];
  for (let at = start; at < end; ) {
    let matched: Uint8Array | undefined;
    for (const word of words) if (startsWord(bytes, at, word)) matched = word; // the last that matches, as the store takes
    if (matched) {
      // The whole word that begins with what was typed.
      let stop = at + matched.length;
      while (stop < end && isWordByte(bytes[stop])) stop++;
      out.push(0x02, ...bytes.subarray(at, stop), 0x03);
      at = stop;
    } else {
      out.push(bytes[at++]);
    }
  }
  return (start > 0 ? "…" : "") + decoder.decode(new Uint8Array(out)) + (end < bytes.length ? "…" : "");
}
