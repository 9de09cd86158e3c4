// For the scan's own test: a component with its texts written in place (the
// scan skips the names, the logs and the errors).
declare function reportFailure(title: string, error: unknown): void;
declare function showNotice(notice: { title: string; reason: string }): void;

export function Written({ count, busy }: { count: number; busy: boolean }) {
  console.error("Failed to log: this is for the log");
  if (count < 0) throw new Error("A reason the page knows by form");
  reportFailure("Failed to save", null);
  showNotice({ title: `Moved ${count} drawings`, reason: "" });
  return (
    <div title="Skevo">
      Saved
      <button aria-label="Delete forever">PNG</button>
      <p>{busy ? "Nothing here yet" : null}</p>
      <a href="/" data-label={"Try again".toString()}>{count}</a>
      <span>{String(count) || "Untitled drawing"}</span>
    </div>
  );
}
