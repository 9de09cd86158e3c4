// The one module that touches the shell's injected bridge. In the desktop
// app the host puts `window.__SKEVO__` in place before the page's scripts
// run; in a plain browser it is absent.

import { BRIDGE_SLICE_ELEMENTS, BRIDGE_STEP_BUDGET_MS } from "../constants";

export interface SkevoBridge {
  // Answers the command's JSON value, or rejects with an Error whose message
  // is the host's error text.
  // `args` may also be the arguments already written as JSON text.
  invoke(command: string, args: Record<string, unknown> | string): Promise<unknown>;
  // Values the host was started with; empty text means "use the default".
  settings?: { libraryCatalogueUrl?: string; libraryFilesBase?: string };
  // A command of one of the shell's services (dialogs, files, process, updater).
  service?(service: string, command: string, args: Record<string, unknown>): Promise<unknown>;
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

export function invoke<T>(command: string, args: Record<string, unknown> | string = {}): Promise<T> {
  const bridge = typeof window !== "undefined" ? window.__SKEVO__ : undefined;
  if (!bridge) return Promise.reject(new Error(`${command}: no desktop host`));
  return bridge.invoke(command, args) as Promise<T>;
}

export function callService<T>(service: string, command: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = typeof window !== "undefined" ? window.__SKEVO__ : undefined;
  if (!bridge?.service) return Promise.reject(new Error(`${service}.${command}: no desktop host`));
  return bridge.service(service, command, args) as Promise<T>;
}

// JSON text of `{...head, [key]: list}`, written a slice at a time with a
// pause whenever a step has taken a while, so that a scene of many
// thousands of elements is sent without freezing the page for a frame.
export async function jsonInSlices(head: Record<string, unknown>, key: string, list: readonly unknown[]): Promise<string> {
  const parts: string[] = [];
  let started = performance.now();
  for (let i = 0; i < list.length; i += BRIDGE_SLICE_ELEMENTS) {
    const slice = JSON.stringify(list.slice(i, i + BRIDGE_SLICE_ELEMENTS));
    parts.push(slice.slice(1, -1));
    if (performance.now() - started > BRIDGE_STEP_BUDGET_MS) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      started = performance.now();
    }
  }
  const rest = JSON.stringify(head);
  const prefix = rest === "{}" ? "{" : `${rest.slice(0, -1)},`;
  return `${prefix}${JSON.stringify(key)}:[${parts.filter((p) => p.length > 0).join(",")}]}`;
}
