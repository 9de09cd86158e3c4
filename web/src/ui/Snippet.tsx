// A search snippet: the text with each match (between "\u0002" and "\u0003")
// marked. Text only; nothing in it is read as markup.

export function Snippet({ text }: { text: string }) {
  const parts = text.split(/(\u0002[^\u0003]*\u0003)/);
  return (
    <span data-testid="snippet">
      {parts.map((part, i) =>
        part.startsWith("\u0002") ? <mark key={i}>{part.slice(1, -1)}</mark> : <span key={i}>{part}</span>,
      )}
    </span>
  );
}
