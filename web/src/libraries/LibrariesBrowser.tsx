import { useCallback, useEffect, type ReactNode } from "react";
import { Button, Card, CloseButton, Group, Loader, Stack, Table, Text, TextInput, Title, Tooltip } from "@mantine/core";
import { BookmarkCheck, BookmarkPlus, BookmarkX, Eye, Loader2, RefreshCw, RotateCw, Search } from "lucide-react";
import { countLibraryItems } from "./libraryClient";
import { formatFetchedAt } from "./libraryItemText";
import type { CatalogueEntry, SavedLibrary } from "./libraryTypes";
import { LibraryDetail } from "./LibraryDetail";
import {
  applyBrowseRequest, browse, loadCatalogue, refreshLibrary, removeLibrary, saveCatalogueEntry, setSearch, startBrowser,
  useLibraries,
} from "./LibrariesStore";
import "./libraries.css";
import { LibraryPreview } from "./LibraryPreview";

interface Props {
  // The library named by the request that opened the dialog, if any.
  requestedLibraryId: string | null;
  // Changes with every request, so that the same id asked twice counts twice.
  requestSeq: number;
  onDetailShownChange?: (shown: boolean) => void;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function firstAuthor(entry: CatalogueEntry): string {
  const first = Array.isArray(entry.authors) ? entry.authors[0] : undefined;
  return typeof first === "object" && first !== null && typeof (first as { name?: unknown }).name === "string"
    ? ((first as { name: string }).name || "Unknown")
    : "Unknown";
}

function SavedCard({ library }: { library: SavedLibrary }) {
  const refreshing = useLibraries((s) => s.refreshingId === library.id);
  const removing = useLibraries((s) => s.removingId === library.id);
  return (
    <Card withBorder padding="sm" data-testid="saved-library">
      <Group gap="sm" wrap="nowrap">
        <LibraryPreview src={library.preview} alt={`${library.name} preview`} width={80} height={40} />
        <Stack gap={0} style={{ minWidth: 0 }}>
          <Text fw={500} lineClamp={1}>
            {library.name}
          </Text>
          <Text size="xs" c="dimmed">
            {countLibraryItems(library)} items · {formatFetchedAt(library.fetched_at)}
          </Text>
        </Stack>
      </Group>
      <Group gap={4} mt="xs">
        <Tooltip label="Download latest content">
          <Button size="compact-xs" variant="subtle" leftSection={<RefreshCw size={12} />} loading={refreshing}
            disabled={removing} onClick={() => void refreshLibrary(library)}>
            Refresh
          </Button>
        </Tooltip>
        <Tooltip label={`Browse items in ${library.name}`}>
          <Button size="compact-xs" variant="subtle" leftSection={<Eye size={12} />} disabled={refreshing || removing}
            onClick={() => browse(library.id)}>
            Browse
          </Button>
        </Tooltip>
        <Tooltip label="Remove bookmark (items stay in your library panel)">
          <Button size="compact-xs" variant="subtle" leftSection={<BookmarkX size={12} />} loading={removing}
            disabled={refreshing} onClick={() => void removeLibrary(library.id, true)}>
            Remove
          </Button>
        </Tooltip>
      </Group>
    </Card>
  );
}

function CatalogueRow({ entry, saved }: { entry: CatalogueEntry; saved: SavedLibrary | undefined }) {
  const saving = useLibraries((s) => s.savingId === entry.id);
  const name = text(entry.name);
  const preview = text(entry.preview);
  let status: ReactNode;
  if (saved) {
    status = (
      <Tooltip label={`Remove ${name}`}>
        <Button size="compact-xs" variant="subtle" disabled={saving}
          leftSection={saving ? <Loader2 size={12} className="skevo-spin" /> : <BookmarkCheck size={12} />}
          onClick={() => void removeLibrary(entry.id, false)}>
          {countLibraryItems(saved)} items
        </Button>
      </Tooltip>
    );
  } else {
    status = (
      <Tooltip label={`Save ${name}`}>
        <Button size="compact-xs" variant="subtle" disabled={saving}
          leftSection={saving ? <Loader2 size={12} className="skevo-spin" /> : <BookmarkPlus size={12} />}
          onClick={() => void saveCatalogueEntry(entry)}>
          Save
        </Button>
      </Tooltip>
    );
  }
  return (
    <Table.Tr data-testid="catalogue-row">
      <Table.Td>
        <LibraryPreview src={preview} alt={`${name} preview`} width={64} height={48} />
      </Table.Td>
      <Table.Td>
        <Text fw={500} size="sm" lineClamp={1}>
          {name}
        </Text>
      </Table.Td>
      <Table.Td>
        <Text size="sm" c="dimmed" lineClamp={1}>
          {text(entry.description)}
        </Text>
      </Table.Td>
      <Table.Td>
        <Text size="sm">{firstAuthor(entry)}</Text>
      </Table.Td>
      <Table.Td onClick={(e) => e.stopPropagation()}>{status}</Table.Td>
    </Table.Tr>
  );
}

function ListView() {
  const saved = useLibraries((s) => s.saved);
  const catalogue = useLibraries((s) => s.catalogue);
  const shownCatalogue = useLibraries((s) => s.shownCatalogue);
  const search = useLibraries((s) => s.search);
  const catalogueLoading = useLibraries((s) => s.catalogueLoading);
  const catalogueError = useLibraries((s) => s.catalogueError);
  const savedById = new Map(saved.map((l) => [l.id, l]));
  return (
    <Stack gap="lg">
      <div>
        <Title order={2} size="h3">
          Excalidraw Libraries
        </Title>
        <Text size="sm" c="dimmed">
          Save a library to download its components into your library panel — they stay available offline
        </Text>
      </div>
      {saved.length > 0 ? (
        <Stack gap="xs">
          <Title order={3} size="h5">
            Saved libraries ({saved.length})
          </Title>
          <div className="skevo-library-grid" style={{ "--min": "260px", "--max": 3 } as React.CSSProperties}>
            {saved.map((library) => (
              <SavedCard key={library.id} library={library} />
            ))}
          </div>
        </Stack>
      ) : null}
      <Stack gap="xs">
        <Title order={3} size="h5">
          Browse libraries
        </Title>
        <TextInput
          aria-label="Search libraries"
          placeholder="Search libraries..."
          leftSection={<Search size={14} />}
          w={320}
          value={search}
          onChange={(e) => setSearch(e.currentTarget.value)}
          rightSection={search ? <CloseButton size="sm" aria-label="Clear search" onClick={() => setSearch("")} /> : null}
        />
        {catalogueLoading ? (
          // Saved libraries stay usable while a slow catalogue arrives.
          <Stack align="center" py="xl">
            <Loader size="lg" aria-label="Loading libraries" />
          </Stack>
        ) : catalogueError !== null ? (
          <Stack align="center" gap="xs" py="xl" role="alert" aria-label="Libraries not loaded">
            <Text fw={500}>Failed to load libraries</Text>
            <Text size="sm" c="dimmed">
              {catalogueError}
            </Text>
            <Button size="xs" variant="light" leftSection={<RotateCw size={14} />} onClick={() => void loadCatalogue()}>
              Retry
            </Button>
          </Stack>
        ) : (
          <CatalogueTable entries={shownCatalogue} savedById={savedById} catalogueSize={catalogue.length}
            savedCount={saved.length} />
        )}
      </Stack>
    </Stack>
  );
}

function CatalogueTable({ entries, savedById, catalogueSize, savedCount }: {
  entries: CatalogueEntry[];
  savedById: Map<string, SavedLibrary>;
  catalogueSize: number;
  savedCount: number;
}) {
  return (
    <>
        <Table highlightOnHover withRowBorders verticalSpacing={4}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>Preview</Table.Th>
              <Table.Th>Name</Table.Th>
              <Table.Th>Description</Table.Th>
              <Table.Th>Author</Table.Th>
              <Table.Th>Status</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {entries.map((entry) => (
              <CatalogueRow key={entry.id} entry={entry} saved={savedById.get(entry.id)} />
            ))}
          </Table.Tbody>
        </Table>
        {entries.length === 0 ? (
          <Text size="sm" c="dimmed" ta="center" py="md">
            No libraries found matching your search.
          </Text>
        ) : null}
        <Text size="xs" c="dimmed" data-testid="catalogue-count">
          {entries.length} of {catalogueSize} libraries · {savedCount} saved
        </Text>
    </>
  );
}

export function LibrariesBrowser({ requestedLibraryId, requestSeq, onDetailShownChange }: Props) {
  useEffect(() => startBrowser(), []);
  // Each request counts once, when it is made; closing the dialog is not one.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => applyBrowseRequest(requestedLibraryId), [requestSeq]);

  const waiting = useLibraries((s) => s.requestedId !== null && !s.savedLoaded);
  const browsed = useLibraries((s) => (s.browsedId === null ? undefined : s.saved.find((l) => l.id === s.browsedId)));
  const back = useCallback(() => browse(null), []);
  const detailShown = !waiting && browsed !== undefined;

  useEffect(() => onDetailShownChange?.(detailShown), [detailShown, onDetailShownChange]);

  if (waiting) {
    return (
      <Stack align="center" justify="center" py="xl">
        <Loader size="lg" aria-label="Loading libraries" />
      </Stack>
    );
  }
  if (browsed) {
    return <LibraryDetail library={browsed} onBack={back} onRefreshContent={() => refreshLibrary(browsed)} />;
  }
  return <ListView />;
}
