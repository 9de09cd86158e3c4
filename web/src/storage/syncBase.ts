// Which of the host's sync runs each drawing's view has taken in. A save
// names it, and the host merges a save over a run the view has not taken
// in yet with what that run stored rather than write over it. A view loaded
// from the store has taken in at least every run the page knew had ended.

let latest = 0;
const bases = new Map<string, number>();

export const knownLatestRun = (): number => latest;

export function noteLatestRun(run: number): void {
  latest = Math.max(latest, run);
}

// The view of a drawing is (re)read from the store now, after `run`.
export function viewTakesIn(id: string, run: number = latest): void {
  bases.set(id, run);
}

export const viewBase = (id: string): number => bases.get(id) ?? 0;
