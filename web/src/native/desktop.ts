// The desktop shell's own services (native dialogs, the files the user
// pointed them at, files handed to the app), typed; none in a plain browser,
// where the page offers downloads and its own file picker instead.

import { callService, isNativeHost } from "./bridge";

import type { FileFilter } from "./wire";

export type { FileFilter };

export interface DesktopShell {
  // The path chosen, or null when the dialog was cancelled.
  saveDialog(options: { title: string; defaultPath?: string; filters?: FileFilter[] }): Promise<string | null>;
  openDialog(options: { title: string; filters?: FileFilter[] }): Promise<string | null>;
  readTextFile(path: string): Promise<string>;
  // The file's bytes as base64.
  readFile(path: string): Promise<string>;
  writeTextFile(path: string, contents: string): Promise<void>;
  writeFile(path: string, bytes: Uint8Array): Promise<void>;
  // Files named when the app was started (or handed to it since), once.
  takeOpenedFiles(): Promise<string[]>;
  // Whether the app looks for a newer release of itself.
  readonly updates: boolean;
}

const shell: DesktopShell = {
  saveDialog: (options) => callService("dialog.save", options),
  openDialog: (options) => callService("dialog.open", options),
  readTextFile: (path) => callService("fs.read_text_file", { path }),
  readFile: (path) => callService("fs.read_file", { path }),
  writeTextFile: async (path, contents) => void (await callService("fs.write_text_file", { path, contents })),
  writeFile: async (path, bytes) => void (await callService("fs.write_file", { path, data: Array.from(bytes) })),
  takeOpenedFiles: () => callService("window.take_opened_files"),
  updates: true,
};

// The shell of the page's host, or null in a plain browser.
export function desktopShell(): DesktopShell | null {
  return isNativeHost() ? shell : null;
}
