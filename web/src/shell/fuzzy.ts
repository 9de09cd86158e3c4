// Fuzzy matching for the quick switcher: the typed letters in order anywhere
// in the text, case-insensitive. Runs of letters and matches at the start of
// words score higher; a text that does not hold the letters scores null.

export function fuzzyScore(text: string, query: string): number | null {
  const needle = query.toLowerCase().replace(/\s+/g, "");
  if (!needle) return 0;
  const hay = text.toLowerCase();
  let score = 0;
  let at = 0;
  let previous = -2;
  for (const letter of needle) {
    const found = hay.indexOf(letter, at);
    if (found < 0) return null;
    score += 1;
    if (found === previous + 1) score += 3;
    if (found === 0 || /[\s\-_.(]/.test(hay[found - 1])) score += 2;
    previous = found;
    at = found + 1;
  }
  // Shorter texts (closer to what was typed) first among equals.
  return score - hay.length / 1000;
}

// The items whose text matches, best first; equal scores keep their order.
export function fuzzyFilter<T>(items: readonly T[], query: string, text: (item: T) => string): T[] {
  if (!query.trim()) return [...items];
  return items
    .map((item, index) => ({ item, index, score: fuzzyScore(text(item), query) }))
    .filter((entry): entry is { item: T; index: number; score: number } => entry.score !== null)
    .sort((a, b) => b.score - a.score || a.index - b.index)
    .map((entry) => entry.item);
}
