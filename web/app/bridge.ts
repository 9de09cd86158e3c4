// The one module that touches the shell's injected bridge. In the desktop
// app the host puts `window.__SKEVO__` in place before the page's scripts
// run; in a plain browser it is absent.

export interface SkevoBridge {
  // Answers the command's JSON value, or rejects with the host's error text.
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __SKEVO__?: SkevoBridge;
  }
}

// Asked anew at every call: nothing caches the answer.
export function isNativeHost(): boolean {
  return typeof window !== "undefined" && typeof window.__SKEVO__?.invoke === "function";
}

export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = typeof window !== "undefined" ? window.__SKEVO__ : undefined;
  if (!bridge) return Promise.reject(new Error(`${command}: no desktop host`));
  return bridge.invoke(command, args) as Promise<T>;
}
