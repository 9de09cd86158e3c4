import { useCallback, useEffect, useMemo, type ReactNode } from "react";
import { Button, Card, CloseButton, Group, Loader, Stack, Table, Text, TextInput, Title, Tooltip } from "@mantine/core";
import { BookmarkCheck, BookmarkPlus, BookmarkX, Eye, Loader2, RefreshCw, RotateCw, Search } from "lucide-react";
import { countLibraryItems, savedLibraryFromCatalogue } from "./libraryClient";
import { formatFetchedAt } from "./libraryItemText";
import type { CatalogueEntry, SavedLibrary } from "./libraryTypes";
import { LibraryDetail } from "./LibraryDetail";
import {
  applyBrowseRequest, browse, loadCatalogue, lookInside, refreshLibrary, removeLibrary, saveCatalogueEntry, setSearch,
  startBrowser, useLibraries, type LookedLibrary,
} from "./LibrariesStore";
import "./libraries.css";
import { LibraryPreview } from "./LibraryPreview";
import { t, useT } from "../i18n/catalogue";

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
    ? ((first as { name: string }).name || t("libraries.unknownAuthor"))
    : t("libraries.unknownAuthor");
}

function SavedCard({ library }: { library: SavedLibrary }) {
  const refreshing = useLibraries((s) => s.refreshingId === library.id);
  const removing = useLibraries((s) => s.removingId === library.id);
  const t = useT();
  return (
    <Card withBorder padding="sm" data-testid="saved-library">
      <Group gap="sm" wrap="nowrap">
        <LibraryPreview src={library.preview} alt={t("libraries.previewOf", { name: library.name })} width={80} height={40} />
        <Stack gap={0} style={{ minWidth: 0 }}>
          <Text fw={500} lineClamp={2} title={library.name}>
            {library.name}
          </Text>
          <Text size="xs" c="dimmed">
            {t("libraries.items", { count: countLibraryItems(library) })} · {formatFetchedAt(library.fetched_at)}
          </Text>
        </Stack>
      </Group>
      <Group gap={4} mt="xs">
        <Tooltip label={t("libraries.downloadLatest")}>
          <Button size="compact-xs" variant="subtle" leftSection={<RefreshCw size={12} />} loading={refreshing}
            disabled={removing} onClick={() => void refreshLibrary(library)}>
            {t("libraries.refresh")}
          </Button>
        </Tooltip>
        <Tooltip label={t("libraries.browseItemsIn", { name: library.name })}>
          <Button size="compact-xs" variant="subtle" leftSection={<Eye size={12} />} disabled={refreshing || removing}
            onClick={() => browse(library.id)}>
            {t("libraries.browse")}
          </Button>
        </Tooltip>
        <Tooltip label={t("libraries.removeTip")}>
          <Button size="compact-xs" variant="subtle" color="red" leftSection={<BookmarkX size={12} />} loading={removing}
            disabled={refreshing} onClick={() => void removeLibrary(library.id, true)}>
            {t("libraries.remove")}
          </Button>
        </Tooltip>
      </Group>
    </Card>
  );
}

function CatalogueRow({ entry, saved }: { entry: CatalogueEntry; saved: SavedLibrary | undefined }) {
  const saving = useLibraries((s) => s.savingId === entry.id);
  const removing = useLibraries((s) => s.removingId === entry.id);
  const name = text(entry.name);
  const preview = text(entry.preview);
  const t = useT();
  let status: ReactNode;
  if (saved) {
    status = (
      <Group gap={6} wrap="nowrap">
        <Group gap={4} wrap="nowrap" c="dimmed">
          <BookmarkCheck size={14} aria-hidden />
          <Text size="sm" style={{ whiteSpace: "nowrap" }}>{t("libraries.items", { count: countLibraryItems(saved) })}</Text>
        </Group>
        <Button size="compact-xs" variant="subtle" color="red" aria-label={t("libraries.removeNamed", { name })} loading={removing}
          leftSection={<BookmarkX size={12} />} onClick={() => void removeLibrary(entry.id, true)}>
          {t("libraries.remove")}
        </Button>
      </Group>
    );
  } else {
    status = (
      <Group gap={6} wrap="nowrap">
        <Button size="compact-xs" variant="subtle" aria-label={t("libraries.lookInsideNamed", { name })} leftSection={<Eye size={12} />}
          disabled={saving} onClick={() => void lookInside(entry)}>
          {t("libraries.lookInside")}
        </Button>
        <Button size="compact-xs" variant="light" aria-label={t("libraries.saveNamed", { name })} disabled={saving}
          leftSection={saving ? <Loader2 size={12} className="skevo-spin" /> : <BookmarkPlus size={12} />}
          onClick={() => void saveCatalogueEntry(entry)}>
          {t("libraries.save")}
        </Button>
      </Group>
    );
  }
  return (
    <Table.Tr data-testid="catalogue-row">
      <Table.Td>
        <LibraryPreview src={preview} alt={t("libraries.previewOf", { name })} width={64} height={48} />
      </Table.Td>
      <Table.Td style={{ minWidth: 180 }}>
        <Text fw={500} size="sm" lineClamp={2} title={name}>
          {name}
        </Text>
      </Table.Td>
      <Table.Td>
        <Text size="sm" c="dimmed" lineClamp={2}>
          {text(entry.description)}
        </Text>
      </Table.Td>
      <Table.Td style={{ minWidth: 100 }}>
        <Text size="sm" lineClamp={2}>{firstAuthor(entry)}</Text>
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
  const t = useT();
  return (
    <Stack gap="lg">
      <Text size="sm" c="dimmed">
        {t("libraries.intro")}
      </Text>
      {saved.length > 0 ? (
        <Stack gap="xs">
          <Title order={3} size="h5">
            {t("libraries.savedCount", { count: saved.length })}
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
          {t("libraries.browseLibraries")}
        </Title>
        <TextInput
          aria-label={t("libraries.search")}
          placeholder={t("libraries.searchPlaceholder")}
          leftSection={<Search size={14} />}
          w={320}
          value={search}
          onChange={(e) => setSearch(e.currentTarget.value)}
          rightSection={search ? <CloseButton size="sm" aria-label={t("workspace.clearSearch")} onClick={() => setSearch("")} /> : null}
        />
        {catalogueLoading ? (
          // Saved libraries stay usable while a slow catalogue arrives.
          <Stack align="center" py="xl">
            <Loader size="lg" aria-label={t("libraries.loading")} />
          </Stack>
        ) : catalogueError !== null ? (
          <Stack align="center" gap="xs" py="xl" role="alert" aria-label={t("libraries.notLoaded")}>
            <Text size="sm" ta="center" maw={420} title={catalogueError}>
              {t("libraries.offline")}
            </Text>
            <Button size="xs" variant="light" leftSection={<RotateCw size={14} />} onClick={() => void loadCatalogue()}>
              {t("libraries.tryAgain")}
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
  const t = useT();
  return (
    <>
        <Table highlightOnHover withRowBorders verticalSpacing={4}>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("workspace.preview")}</Table.Th>
              <Table.Th>{t("libraries.columnName")}</Table.Th>
              <Table.Th>{t("libraries.columnDescription")}</Table.Th>
              <Table.Th>{t("libraries.columnAuthor")}</Table.Th>
              <Table.Th>{t("libraries.columnSaved")}</Table.Th>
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
            {t("libraries.noMatch")}
          </Text>
        ) : null}
        <Text size="xs" c="dimmed" data-testid="catalogue-count">
          {t("libraries.catalogueCount", { shown: entries.length, count: catalogueSize, saved: savedCount })}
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
  const looked = useLibraries((s) => s.looked);
  const back = useCallback(() => browse(null), []);
  const detailShown = !waiting && (browsed !== undefined || looked !== null);
  const t = useT();

  useEffect(() => onDetailShownChange?.(detailShown), [detailShown, onDetailShownChange]);

  if (waiting) {
    return (
      <Stack align="center" justify="center" py="xl">
        <Loader size="lg" aria-label={t("libraries.loading")} />
      </Stack>
    );
  }
  if (looked) return <LookedView looked={looked} onBack={back} />;
  if (browsed) {
    return <LibraryDetail library={browsed} onBack={back} onRefreshContent={() => refreshLibrary(browsed)} />;
  }
  return <ListView />;
}

// A catalogue library's items, downloaded to be looked at; "Save" keeps them
// and shows the saved library.
function LookedView({ looked, onBack }: { looked: LookedLibrary; onBack: () => void }) {
  const saving = useLibraries((s) => s.savingId === looked.entry.id);
  const t = useT();
  const library = useMemo(
    () => ({ ...savedLibraryFromCatalogue(looked.entry), items: looked.items ?? [] }),
    [looked],
  );
  if (looked.items === null) {
    return (
      <Stack align="center" justify="center" py="xl">
        <Loader size="lg" aria-label={t("libraries.loadingNamed", { name: library.name })} />
      </Stack>
    );
  }
  const save = async () => {
    if (await saveCatalogueEntry(looked.entry, looked.items ?? [])) browse(looked.entry.id);
  };
  return (
    <LibraryDetail
      library={library}
      onBack={onBack}
      note={t("libraries.notSavedYet")}
      action={
        <Button size="xs" leftSection={<BookmarkPlus size={14} />} loading={saving} onClick={() => void save()}>
          {t("libraries.save")}
        </Button>
      }
    />
  );
}
