// The host's reasons (and the store's, SQLite's and the page's own errors)
// are English texts: they stay so for `skevo-cli` and the logs. The page shows those it knows by
// their form in the chosen language, keeping the names and numbers they
// carry; any other shows as it came.

import i18next from "i18next";
import { t } from "./catalogue";

export interface KnownText {
  // The form of the English text; its groups fill the message's placeholders.
  form: RegExp;
  key: string;
  names?: string[];
  // A text of this kind as it is made, for the catalogue's test; `from`
  // says where it is made when that is not this app's own code.
  sample: string;
  from?: "sqlite";
}

export const KNOWN_TEXTS: KnownText[] = [
  { form: /^a hidden file$/, key: "hidden", sample: "a hidden file" },
  { form: /^a library file: import it on its own to add it to your library$/, key: "libraryFile", sample: "a library file: import it on its own to add it to your library" },
  { form: /^a picture: the scene a picture carries is read by the app's own import$/, key: "pictureFile", sample: "a picture: the scene a picture carries is read by the app's own import" },
  { form: /^not a drawing file$/, key: "notDrawingFile", sample: "not a drawing file" },
  { form: /^larger than (\d+) MB$/, key: "largerThan", names: ["size"], sample: "larger than 50 MB" },
  { form: /^no drawing with id (.+)$/, key: "noDrawing", names: ["id"], sample: "no drawing with id 1234" },
  { form: /^no folder at (.+)$/, key: "noFolderAt", names: ["path"], sample: "no folder at /home/me/Drawings" },
  { form: /^no database file at (.+)$/, key: "noDatabaseAt", names: ["path"], sample: "no database file at /home/me/skevo.db" },
  { form: /^not a backup of this app: (.+)$/, key: "notBackup", names: ["path"], sample: "not a backup of this app: /home/me/other.db" },
  { form: /^not JSON: (.+)$/, key: "notJson", names: ["detail"], sample: "not JSON: unexpected character" },
  { form: /^cannot read (.+)$/, key: "cannotRead", names: ["path"], sample: "cannot read /home/me/a.excalidraw" },
  { form: /^cannot write (.+)$/, key: "cannotWrite", names: ["path"], sample: "cannot write /home/me/a.excalidraw" },
  { form: /^the file is not UTF-8 text$/, key: "notUtf8", sample: "the file is not UTF-8 text" },
  { form: /^the picture is larger than the editor's limit of 4 MB$/, key: "pictureTooLarge", sample: "the picture is larger than the editor's limit of 4 MB" },
  { form: /^the picture is empty$/, key: "pictureEmpty", sample: "the picture is empty" },
  { form: /^refused: the arguments are larger than (\d+) MB$/, key: "argumentsTooLarge", names: ["size"], sample: "refused: the arguments are larger than 64 MB" },
  { form: /^a folder needs a name$/, key: "folderNeedsName", sample: "a folder needs a name" },
  { form: /^a folder cannot be moved into itself or a folder inside it$/, key: "folderIntoItself", sample: "a folder cannot be moved into itself or a folder inside it" },
  { form: /^no sync folder is set$/, key: "noSyncFolder", sample: "no sync folder is set" },
  { form: /^the sync folder must be an absolute path$/, key: "syncFolderAbsolute", sample: "the sync folder must be an absolute path" },
  { form: /^the database was changed during the sync$/, key: "changedDuringSync", sample: "the database was changed during the sync" },
  { form: /^the app is closing$/, key: "closing", sample: "the app is closing" },
  { form: /^no update to install: check for one first$/, key: "noUpdate", sample: "no update to install: check for one first" },
  { form: /^(.+): no desktop host$/, key: "noDesktopHost", names: ["what"], sample: "open_file: no desktop host" },
  { form: /^(.+) timed out after (\d+)ms$/, key: "timedOut", names: ["what", "ms"], sample: "Loading drawings timed out after 10000ms" },
  { form: /^the file is not a library$/, key: "notLibrary", sample: "the file is not a library" },
  { form: /^the file holds no library items$/, key: "noLibraryItems", sample: "the file holds no library items" },
  { form: /^This image carries no drawing \(it was exported without "Embed scene"\)\.$/, key: "noSceneInImage", sample: 'This image carries no drawing (it was exported without "Embed scene").' },
  { form: /^Invalid Excalidraw file structure\.$/, key: "invalidFile", sample: "Invalid Excalidraw file structure." },
  { form: /^The drawing this image carries is larger than (\d+) MB once unpacked; it was not opened\.$/, key: "sceneTooLarge", names: ["size"], sample: "The drawing this image carries is larger than 32 MB once unpacked; it was not opened." },
  { form: /attempt to write a readonly database/, key: "readOnly", sample: "attempt to write a readonly database", from: "sqlite" },
  { form: /database or disk is full/, key: "diskFull", sample: "database or disk is full", from: "sqlite" },
  { form: /database is locked/, key: "locked", sample: "database is locked", from: "sqlite" },
  { form: /disk I\/O error/, key: "ioError", sample: "disk I/O error", from: "sqlite" },
];

// The text in the chosen language, or as it came.
export function reasonText(text: string): string {
  if (i18next.language === "en") return text;
  for (const known of KNOWN_TEXTS) {
    const match = known.form.exec(text);
    if (!match) continue;
    const values = Object.fromEntries((known.names ?? []).map((name, i) => [name, match[i + 1]]));
    return t(`hostTexts.${known.key}`, values);
  }
  return text;
}
