// Every delay, limit and storage key of the front end, in one place. Limits
// the host's store follows too come from the one file both read.

import rules from "../../store/rules.json";

// The project's version, put in at build time from CMakeLists.txt.
export const APP_VERSION: string = import.meta.env.SKEVO_VERSION;

// Delays and time limits (milliseconds).
export const STORAGE_TIMEOUT_MS = 12000; // a drawing-store call counts as failed after this
export const AUTOSAVE_DELAY_MS = 300; // a change is saved once the editor has been still this long
export const AUTOSAVE_MAX_WAIT_MS = 2000; // ... and at the latest this long after the first change not saved
export const AUTOSAVE_RETRY_MS = 1500; // a save that failed is tried again this much later
export const SAVE_TIMEOUT_MS = 30000; // a save the host never answers counts as failed
export const LIBRARY_SAVE_DELAY_MS = 300; // the personal library is written once changes pause this long
export const LIBRARY_RETRY_MS = 2000; // first retry of a failed personal-library write
export const LIBRARY_RETRY_LIMIT_MS = 30_000; // retries back off up to this
export const CHECK_TIMEOUT_MS = 10_000; // the update check at start
export const INSTALL_CHECK_TIMEOUT_MS = 30_000; // the check again before installing
export const NOTICE_DURATION_MS = 8000; // a notice without a retry closes on its own after this
export const CLOSING_NOTICE_DELAY_MS = 300; // a window close that waits longer for the last write says "Saving…"
export const LIVE_EDITORS_KEPT = 5; // editors kept alive behind their tabs (each holds its scene; see bench/README.md)
export const CONTENT_SEARCH_DELAY_MS = 150; // the words inside drawings are searched once typing pauses this long
export const PREVIEW_SLOW_MS = 100; // a preview slower than this to render waits until the drawing is left
export const PREVIEW_DELAY_MS = 1500; // the open drawing's preview is made again once saves pause this long
export const UNDO_NOTICE_MS = 10_000; // "Moved to trash" and other notices with an Undo stay this long
export const TRASH_KEEPS_MS = rules.trash_keeps_days * 24 * 3600_000; // trashed drawings go for good after this
export const VERSION_EVERY_MS = rules.version_every_minutes * 60_000; // while a drawing is edited, a version at most this often
export const SYNC_RETRY_MS = 5000; // a failed wait for the host's sync reports is tried again after this long
export const BRIDGE_STEP_BUDGET_MS = 8; // work per step while a scene is written for the bridge

// Limits.
export const BRIDGE_SLICE_ELEMENTS = 250; // elements written per step
export const PART_ELEMENTS = 1000; // elements of a drawing per stored record in the browser
export const MAX_IMPORT_BYTES = 10485760; // largest scene file the workspace imports
export const THUMBNAIL_CACHE_LIMIT = 1000; // library thumbnails kept
// Lists taller than this (in pixels, about two screens) render only what is
// near the view: a grid of cards reaches it in far fewer rows than a list of
// names does.
export const VIRTUAL_THRESHOLD_PX = 2400;
export const SIDEBAR_MIN_WIDTH = 200;
export const SIDEBAR_MAX_WIDTH = 320;
export const SIDEBAR_DEFAULT_WIDTH = 240;
export const SIDEBAR_COLLAPSED_WIDTH = 64;

// Local-storage keys. The theme start script (theme/themeStart.ts) runs
// before any module and spells the two theme keys out itself.
export const CANVASES_KEY = "skevo_canvases";
export const MARKERS_KEY = "skevo_deleted_canvases";
export const SAVED_LIBRARIES_KEY = "skevo_saved_libraries";
export const USER_LIBRARY_KEY = "skevo_user_library";
// Where an unreadable personal library is kept instead of being overwritten.
export const UNREADABLE_USER_LIBRARY_KEY = "skevo_user_library_unreadable";
export const SIDEBAR_COLLAPSED_KEY = "skevo-sidebar-collapsed";
export const SIDEBAR_WIDTH_KEY = "skevo-sidebar-width";
export const THEME_KEY = "skevo-theme";
export const MODE_KEY = "skevo-theme-mode";
export const SKIPPED_UPDATE_KEY = "skevo-skipped-update";
export const TABS_KEY = "skevo-tabs"; // the drawings open in tabs, and the one shown
export const LANGUAGE_KEY = "skevo-language"; // "system" or a language code
export const UPDATE_CHECK_KEY = "skevo-update-check"; // "off": no check at start
