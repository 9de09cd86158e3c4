// For tests that stand in for the desktop host: the arguments of a call as
// the host reads them, whether the page passed values, JSON text or its
// UTF-8 bytes.
export function argsOfCall(args: unknown): Record<string, unknown> {
  if (typeof args === "string") return JSON.parse(args) as Record<string, unknown>;
  if (args instanceof Uint8Array) return JSON.parse(new TextDecoder().decode(args)) as Record<string, unknown>;
  return (args ?? {}) as Record<string, unknown>;
}
