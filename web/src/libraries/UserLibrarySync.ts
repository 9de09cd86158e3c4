// Links the editor's library panel to the personal library: the stored list
// goes in when an editor is created, its changes are written back 300 ms
// after the last one, and items installed from the browser are merged into
// an open editor.

import { mergeLibraryItems, readUserLibrary, writeUserLibrary } from "./libraryClient";
import { onLibraryItemsInstalled, onUserLibrarySynced } from "./libraryEvents";
import type { LibraryItem } from "./libraryTypes";
import { LIBRARY_RETRY_LIMIT_MS, LIBRARY_RETRY_MS, LIBRARY_SAVE_DELAY_MS } from "../constants";
import { isReadOnly } from "../storage/writable";

// After a failed read or write, the pending list is tried again this much
// later, doubling up to the limit.

export interface LibraryEditorApi {
  updateLibrary(options: {
    libraryItems: readonly LibraryItem[];
    merge: boolean;
    prompt: boolean;
    openLibraryMenu: boolean;
  }): unknown;
}

// The instances linked to an editor, for the sync to reach.
const linked = new Set<UserLibrarySync>();

// Writes every editor's pending library changes: before a sync, so that what
// the sync takes in is merged with them rather than written over by them.
export async function flushUserLibraries(): Promise<void> {
  await Promise.all([...linked].map((sync) => sync.flush()));
}

export class UserLibrarySync {
  private pending: LibraryItem[] | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private retryMs = LIBRARY_RETRY_MS;
  // Set while what the editor holds does not rest on a good read of the
  // store: its list must then not replace the stored one as it is.
  private readFailed = false;
  private api: LibraryEditorApi | null = null;
  private disposed = false;
  // The write under way, if any: a new editor reads only after it, so that
  // it never starts from a list older than the last one written.
  private writing: Promise<void> = Promise.resolve();

  // A fresh read for an editor being created; an empty list when it fails.
  initialLibraryItems(): Promise<LibraryItem[]> {
    return this.writing.then(readUserLibrary).then((read) => {
      if (read.ok) return read.items;
      this.readFailed = true;
      return [];
    });
  }

  handleLibraryChange = (items: readonly LibraryItem[]): void => {
    this.pending = [...items];
    this.schedule(LIBRARY_SAVE_DELAY_MS);
  };

  // Called with each new editor; answers the function that detaches it.
  attach(api: LibraryEditorApi): () => void {
    this.api = api;
    linked.add(this);
    const stop = onLibraryItemsInstalled((items) => {
      void api.updateLibrary({ libraryItems: items, merge: true, prompt: false, openLibraryMenu: false });
    });
    // Another device changed the personal library: the editor shows the
    // stored list as it now is (items it removed go too).
    const stopSynced = onUserLibrarySynced(() => {
      void this.writing.then(readUserLibrary).then((read) => {
        if (read.ok && this.api === api) {
          void api.updateLibrary({ libraryItems: read.items, merge: false, prompt: false, openLibraryMenu: false });
        }
      });
    });
    return () => {
      stop();
      stopSynced();
      linked.delete(this);
      if (this.api === api) this.api = null;
    };
  }

  // Writes what is pending now, without waiting for the timer.
  flush(): Promise<void> {
    this.cancelTimer();
    return this.writePending();
  }

  // The page is going away: write what is pending once, and retry no more,
  // since the next page keeps its own list.
  dispose(): Promise<void> {
    this.disposed = true;
    return this.flush();
  }

  private schedule(delayMs: number): void {
    this.cancelTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.writePending();
    }, delayMs);
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private retryLater(list: LibraryItem[]): void {
    if (this.pending === null) this.pending = list;
    if (this.disposed || this.timer !== null) return;
    this.schedule(this.retryMs);
    this.retryMs = Math.min(this.retryMs * 2, LIBRARY_RETRY_LIMIT_MS);
  }

  private writePending(): Promise<void> {
    this.writing = this.writing
      .then(() => this.writePendingNow())
      .catch((error) => console.error("Failed to save user library:", error));
    return this.writing;
  }

  private async writePendingNow(): Promise<void> {
    let list = this.pending;
    this.pending = null;
    if (list === null || isReadOnly()) return;
    if (this.readFailed) {
      // The editor started without the stored library. Read it again and
      // keep its items beside the editor's before anything is written.
      const read = await readUserLibrary();
      if (!read.ok) {
        this.retryLater(list);
        return;
      }
      this.readFailed = false;
      list = await mergeLibraryItems(read.items, list);
      if (!this.disposed && read.items.length > 0) {
        void this.api?.updateLibrary({ libraryItems: read.items, merge: true, prompt: false, openLibraryMenu: false });
      }
    }
    if (await writeUserLibrary(list)) {
      this.retryMs = LIBRARY_RETRY_MS;
    } else {
      this.retryLater(list);
    }
  }
}
