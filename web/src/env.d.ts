// Values the build puts into the page (see `define` in vite.config.ts).
interface ImportMeta {
  readonly env: ImportMetaEnv;
}

interface ImportMetaEnv {
  readonly SKEVO_VERSION: string;
  readonly SKEVO_LIBRARY_CATALOGUE_URL: string;
  readonly SKEVO_LIBRARY_FILES_BASE: string;
}
