// The one module that touches the shell's injected bridge. In the desktop
// app the host puts `window.__SKEVO__` in place before the page's scripts
// run; in a plain browser it is absent.

import { BRIDGE_SLICE_ELEMENTS, BRIDGE_STEP_BUDGET_MS } from "../constants";
import type { HostCommands, HostServices } from "./calls";

export interface SkevoBridge {
  // Answers the command's JSON value, or rejects with an Error whose message
  // is the host's error text.
  // `args` may also be the arguments already written as JSON text, or as
  // its UTF-8 bytes.
  invoke(command: string, args: Record<string, unknown> | string | Uint8Array): Promise<unknown>;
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

export type HostCommand = keyof HostCommands;

// One of the host's commands, typed by the registry's row. `args` may also be
// the arguments already written as JSON (text, or its UTF-8 bytes).
export function invoke<K extends HostCommand>(
  command: K,
  args: HostCommands[K]["args"] | string | Uint8Array = {},
): Promise<HostCommands[K]["answer"]> {
  const bridge = typeof window !== "undefined" ? window.__SKEVO__ : undefined;
  if (!bridge) return Promise.reject(new Error(`${command}: no desktop host`));
  return bridge.invoke(command, args) as Promise<HostCommands[K]["answer"]>;
}

// One of the shell's services, named "<service>.<command>".
export function callService<K extends keyof HostServices>(
  call: K,
  args: HostServices[K]["args"] = {},
): Promise<HostServices[K]["answer"]> {
  const bridge = typeof window !== "undefined" ? window.__SKEVO__ : undefined;
  if (!bridge?.service) return Promise.reject(new Error(`${call}: no desktop host`));
  const [service, command] = call.split(".");
  return bridge.service(service, command, args) as Promise<HostServices[K]["answer"]>;
}

// The JSON of `{...head, [key]: list}` as UTF-8 bytes, written a slice at a
// time with a pause whenever a step has taken a while, so that a scene of
// many thousands of elements is sent without freezing the page for a frame.
// Bytes, not text: handing the request 10 MB of text held the page for about
// 100 ms while the engine encoded it in one go (longer when one character
// past ASCII made the whole text two bytes a character). Each slice's text
// is encoded as soon as it is written, so the page holds the scene once, as
// bytes, rather than all of its text until the end as well.
export async function jsonInSlices(head: Record<string, unknown>, key: string, list: readonly unknown[]): Promise<Uint8Array> {
  let started = performance.now();
  const pause = async () => {
    if (performance.now() - started > BRIDGE_STEP_BUDGET_MS) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      started = performance.now();
    }
  };
  const encoder = new TextEncoder();
  let bytes = new Uint8Array(1 << 16);
  let written = 0;
  // `share` is how much of the list is written once `text` is: room is made
  // for the whole scene at the rate so far, so the buffer is copied seldom.
  const append = (text: string, share: number) => {
    for (;;) {
      const done = encoder.encodeInto(text, bytes.subarray(written));
      written += done.written;
      if (done.read === text.length) return;
      text = text.slice(done.read);
      const projected = share > 0 ? ((written + text.length) / share) * 1.125 : 0;
      const grown = new Uint8Array(Math.ceil(Math.max(bytes.length * 2, written + text.length * 3, projected)));
      grown.set(bytes.subarray(0, written));
      bytes = grown;
    }
  };
  const rest = JSON.stringify(head);
  append(`${rest === "{}" ? "{" : `${rest.slice(0, -1)},`}${JSON.stringify(key)}:[`, 0);
  for (let i = 0; i < list.length; i += BRIDGE_SLICE_ELEMENTS) {
    const end = Math.min(i + BRIDGE_SLICE_ELEMENTS, list.length);
    const slice = JSON.stringify(list.slice(i, end)).slice(1, -1);
    if (i > 0) append(",", 0);
    append(slice, end / list.length);
    await pause();
  }
  append("]}", 0);
  return bytes.subarray(0, written);
}
