// A time limit that ran out: the only failure that is reported as a slow
// connection, since nothing else is known to be one.
export class TimeoutError extends Error {
  constructor(label: string, ms: number) {
    super(`${label} timed out after ${ms}ms`);
    this.name = "TimeoutError";
  }
}

// Races an operation against a timer. The operation is not cancelled: it may
// still complete after the time-out.
export function withTimeout<T>(operation: Promise<T>, ms: number, label: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new TimeoutError(label, ms)), ms);
    operation.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}

// The message of a failure, or nothing for failures that carry none (plain
// strings thrown by older code among them).
export function errorMessage(error: unknown): string | undefined {
  return error instanceof Error && error.message ? error.message : undefined;
}

// Leaves the latest duration of a step on the page's timeline under `name`
// (only the latest, so that a long session gathers nothing).
export function timed(name: string, start: number): void {
  performance.clearMeasures(name);
  performance.measure(name, { start });
}
