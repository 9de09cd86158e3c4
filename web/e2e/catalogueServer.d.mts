export const catalogueRoot: string;
export function readCatalogue(): Record<string, unknown>[];
export function readLibraryFile(source: string): unknown;
export interface Route { status?: number; body?: string; delayMs?: number; type?: string }
export interface CatalogueServer { base: string; catalogueUrl: string; requests: string[]; close(): Promise<void> }
export function serveCatalogue(routes?: Record<string, Route>): Promise<CatalogueServer>;
