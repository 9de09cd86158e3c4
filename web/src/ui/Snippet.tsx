// A search snippet: the text with each match (between "\u0002" and "\u0003")
// marked, shown on up to two lines that start shortly before the first
// match, so that the match is in sight. Text only; nothing in it is read as
// markup.

// Characters of context kept before the first match.
const LEAD = 24;

export function snippetParts(text: string): { text: string; match: boolean }[] {
  const parts = text.split(/(\u0002[^\u0003]*\u0003)/).filter((part) => part !== "");
  const first = parts.findIndex((part) => part.startsWith("\u0002"));
  return parts.map((part, i) => {
    if (part.startsWith("\u0002")) return { text: part.slice(1, -1), match: true };
    if (i === first - 1 && i === 0 && [...part].length > LEAD) {
      const chars = [...part];
      const kept = chars.slice(chars.length - LEAD).join("");
      const space = kept.indexOf(" ");
      return { text: `…${space > 0 && space < LEAD - 4 ? kept.slice(space + 1) : kept}`, match: false };
    }
    return { text: part, match: false };
  });
}

export function Snippet({ text }: { text: string }) {
  return (
    <span data-testid="snippet" className="skevo-snippet">
      {snippetParts(text).map((part, i) => (part.match ? <mark key={i}>{part.text}</mark> : <span key={i}>{part.text}</span>))}
    </span>
  );
}
