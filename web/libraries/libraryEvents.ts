// Window events of the shape-library features.

export const LIBRARY_BROWSE_REQUESTED = "library-browse-requested";

export interface LibraryBrowseRequest {
  libraryId: string | null;
}

// Opens the libraries browser: at its list when `libraryId` is null, else on
// that library.
export function requestLibraryBrowse(libraryId: string | null): void {
  window.dispatchEvent(new CustomEvent<LibraryBrowseRequest>(LIBRARY_BROWSE_REQUESTED, { detail: { libraryId } }));
}
