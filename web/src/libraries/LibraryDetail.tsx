import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { ActionIcon, Button, Card, CloseButton, Group, Stack, Text, TextInput, Title, Tooltip } from "@mantine/core";
import { ArrowLeft, CloudDownload, Download, RefreshCw, Search } from "lucide-react";
import { LibraryItemThumbnail } from "./LibraryItemThumbnail";
import { getItemDisplayName, getItemSearchText } from "./libraryItemText";
import type { SavedLibrary } from "./libraryTypes";
import "./libraries.css";
import { useT } from "../i18n/catalogue";

interface Props {
  library: SavedLibrary;
  onBack: () => void;
  // A saved library offers to download its latest content.
  onRefreshContent?: () => Promise<void>;
  // A library looked at before saving: its action ("Save") and a word on
  // its state beside the item count.
  action?: ReactNode;
  note?: string;
}

export function LibraryDetail({ library, onBack, onRefreshContent, action, note }: Props) {
  const [search, setSearch] = useState("");
  const [refreshing, setRefreshing] = useState(false);
  const t = useT();
  const root = useRef<HTMLDivElement>(null);
  const items = library.items;
  const count = items.length;

  const entries = useMemo(
    () =>
      items.map((item, index) => ({
        item,
        key: typeof item.id === "string" && item.id ? item.id : `${library.id}-${index}`,
        name: getItemDisplayName(item, index, library.item_names),
        searchText: getItemSearchText(item, index, library.item_names),
      })),
    [items, library.id, library.item_names],
  );
  const query = search.trim().toLowerCase();
  const shown = query
    ? entries.filter((e) => e.name.toLowerCase().includes(query) || e.searchText.includes(query))
    : entries;

  // Escape clears the search first, then goes back to the list.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      // The view stays mounted while the dialog is closed; it acts only when shown.
      if (event.key !== "Escape" || !root.current?.offsetParent) return;
      if (search.trim()) setSearch("");
      else onBack();
    };
    // Captured, like the dialog's own Escape, which stops it from going further.
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [search, onBack]);

  const refresh = async () => {
    if (!onRefreshContent) return;
    setRefreshing(true);
    try {
      await onRefreshContent();
    } finally {
      setRefreshing(false);
    }
  };

  return (
    <Stack gap="md" ref={root}>
      <Group justify="space-between" wrap="nowrap" align="flex-start">
        <Group gap="sm" wrap="nowrap" align="flex-start" style={{ minWidth: 0 }}>
          <Tooltip label={t("libraries.back")}>
            <ActionIcon variant="subtle" aria-label={t("libraries.back")} onClick={onBack}>
              <ArrowLeft size={18} />
            </ActionIcon>
          </Tooltip>
          <Stack gap={2} style={{ minWidth: 0 }}>
            <Group gap="xs" wrap="nowrap">
              <Title order={2} size="h4" lineClamp={1}>
                {library.name}
              </Title>
              <Text size="sm" c="dimmed" style={{ whiteSpace: "nowrap" }}>
                {count > 0 ? t("libraries.items", { count }) : t("libraries.noItems")}
                {note ? ` · ${note}` : ""}
              </Text>
            </Group>
            <Text size="sm" c="dimmed" lineClamp={1}>
              {library.description || (action ? "" : t("libraries.savedLibrary"))}
            </Text>
          </Stack>
        </Group>
        {action ?? (
          <Tooltip label={t("libraries.downloadLatest")}>
            <Button size="xs" variant="subtle" leftSection={<RefreshCw size={14} />} loading={refreshing} onClick={() => void refresh()}>
              {t("libraries.refresh")}
            </Button>
          </Tooltip>
        )}
      </Group>
      {count > 0 ? (
        <>
          <TextInput
            aria-label={t("libraries.searchItems", { count })}
            placeholder={t("libraries.searchItemsPlaceholder", { count })}
            leftSection={<Search size={14} />}
            value={search}
            onChange={(e) => setSearch(e.currentTarget.value)}
            rightSection={search ? <CloseButton size="sm" aria-label={t("workspace.clearSearch")} onClick={() => setSearch("")} /> : null}
          />
          {shown.length > 0 ? (
            <div className="skevo-library-grid" style={{ "--min": "160px", "--max": 4 } as React.CSSProperties}>
              {shown.map((e) => (
                <Card key={e.key} withBorder padding="xs" data-testid="library-item">
                  <div className="skevo-thumbnail-box">
                    <LibraryItemThumbnail itemId={e.key} elements={e.item.elements} />
                  </div>
                  <Text size="sm" c="dimmed" ta="center" lineClamp={2} mt={6} title={e.name}>
                    {e.name}
                  </Text>
                </Card>
              ))}
            </div>
          ) : (
            <Text c="dimmed" ta="center" py="lg">
              {t("libraries.noItemMatch")}
            </Text>
          )}
        </>
      ) : !onRefreshContent ? (
        <Text c="dimmed" ta="center" py="lg">
          {t("libraries.empty")}
        </Text>
      ) : (
        <Stack align="center" gap={6} py="xl">
          <CloudDownload size={40} />
          <Text fw={500}>{t("libraries.notDownloadedYet")}</Text>
          <Text size="sm" c="dimmed">
            {t("libraries.downloadHelp")}
          </Text>
          <Button size="xs" variant="default" leftSection={<Download size={14} />} loading={refreshing} onClick={() => void refresh()}>
            {t("libraries.downloadItems")}
          </Button>
        </Stack>
      )}
    </Stack>
  );
}
