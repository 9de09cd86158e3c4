// Ctrl+K: the quick switcher. Recent drawings first, filtered as you type by
// their titles (letters in order) and by the words inside them; Enter opens
// the chosen one. A few actions come with it. Ctrl+N makes a new drawing from
// anywhere. Neither fires while the user types in the editor's text fields.

import { useEffect, useMemo, useRef, useState } from "react";
import { Kbd, Modal, Stack, Text, TextInput, UnstyledButton, VisuallyHidden } from "@mantine/core";
import { FilePlus, FileText, Moon, Search, Settings } from "lucide-react";
import { useNavigate } from "react-router";
import { useOpenInNewTab } from "../editor/tabs";
import { createDrawing, newDrawingTitle, sortedDrawings, useDrawings, watchDrawings } from "../storage/DrawingsStore";
import * as storage from "../storage/storage";
import { setMode, themeStore, effectiveMode } from "../theme/ThemeStore";
import { Snippet } from "../ui/Snippet";
import { fuzzyFilter } from "./fuzzy";
import { isShortcut, requestOpenSettings, typingInEditor } from "../ui/shortcuts";
import { CONTENT_SEARCH_DELAY_MS } from "../constants";
import { useT } from "../i18n/catalogue";

interface Entry {
  key: string;
  label: string;
  detail?: string;
  snippet?: string;
  icon: React.ReactNode;
  run: () => void;
  runInTab?: () => void;
}

const MAX_DRAWINGS = 50;
const NO_DRAWINGS: never[] = [];

export function QuickSwitcher() {
  const [opened, setOpened] = useState(false);
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const t = useT();
  const [hits, setHits] = useState<{ query: string; hits: storage.SearchHit[] } | null>(null);
  // Closed, the switcher holds no list: a new list of thousands costs it
  // nothing until it opens.
  const drawings = useDrawings((s) => (opened ? s.canvases : NO_DRAWINGS));
  const navigate = useNavigate();
  const openInNewTab = useOpenInNewTab();
  const input = useRef<HTMLInputElement>(null);

  const newDrawing = async () => {
    const canvas = await createDrawing(newDrawingTitle());
    if (canvas) navigate(`/canvas/${canvas.id}`);
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (typingInEditor(event.target)) return;
      if (isShortcut(event, "k")) {
        event.preventDefault();
        event.stopPropagation();
        setOpened((open) => !open);
      } else if (isShortcut(event, "n")) {
        event.preventDefault();
        event.stopPropagation();
        setOpened(false);
        void newDrawing();
      }
    };
    // Before the editor's own keys (its Ctrl+K adds a link).
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  });

  // The list is followed while the switcher is open.
  useEffect(() => (opened ? watchDrawings() : undefined), [opened]);

  useEffect(() => {
    if (!opened) return;
    setSelected(0);
    if (query.trim().length < 2) {
      setHits(null);
      return;
    }
    let current = true;
    const timer = setTimeout(() => {
      storage
        .searchCanvases(query)
        .then((found) => current && setHits({ query, hits: found }))
        .catch(() => current && setHits(null));
    }, CONTENT_SEARCH_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [query, opened]);

  const close = () => {
    setOpened(false);
    setQuery("");
  };

  const listing = useMemo<Entry[] | null>(() => {
    if (!opened) return null;
    const open = (id: string) => () => {
      close();
      navigate(`/canvas/${id}`);
    };
    const recent = sortedDrawings(
      drawings.map((d) => ({ ...d, pinned: false })),
      "updated",
    );
    const byTitle = fuzzyFilter(recent, query, (d) => String(d.title ?? ""));
    const listed = new Set(byTitle.map((d) => d.id));
    const byId = new Map(recent.map((d) => [d.id, d]));
    const byWords = (hits?.query === query ? hits.hits : [])
      .filter((hit) => !listed.has(hit.id) && byId.has(hit.id))
      .map((hit) => ({ canvas: byId.get(hit.id)!, snippet: hit.snippet }));
    const found: Entry[] = [
      ...byTitle.map((canvas) => ({ canvas, snippet: undefined as string | undefined })),
      ...byWords,
    ]
      .slice(0, MAX_DRAWINGS)
      .map(({ canvas, snippet }) => ({
        key: canvas.id,
        label: String(canvas.title ?? ""),
        snippet,
        icon: <FileText size={16} />,
        run: open(canvas.id),
        // Ctrl+Enter: in a tab of its own.
        runInTab: () => (close(), openInNewTab(canvas.id, String(canvas.title ?? ""))),
      }));
    const actions: Entry[] = [
      { key: "new", label: t("sidebar.newDrawing"), icon: <FilePlus size={16} />, detail: "Ctrl+N", run: () => (close(), void newDrawing()) },
      { key: "settings", label: t("switcher.openSettings"), icon: <Settings size={16} />, run: () => (close(), requestOpenSettings()) },
      {
        key: "theme",
        label: t("switcher.switchTheme"),
        icon: <Moon size={16} />,
        run: () => {
          close();
          const { themeName, modePreference, systemDark } = themeStore.getState();
          setMode(effectiveMode(themeName, modePreference, systemDark) === "dark" ? "light" : "dark");
        },
      },
    ];
    return [...found, ...fuzzyFilter(actions, query, (a) => a.label)];
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [opened, drawings, query, hits, t]);
  // While the dialog fades out it keeps showing what it last listed.
  const shownLast = useRef<Entry[]>([]);
  useEffect(() => {
    if (listing) shownLast.current = listing;
  });
  const entries = listing ?? shownLast.current;

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      setSelected((i) => Math.min(entries.length - 1, i + 1));
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setSelected((i) => Math.max(0, i - 1));
    } else if (event.key === "Enter") {
      event.preventDefault();
      const entry = entries[selected];
      if ((event.ctrlKey || event.metaKey) && entry?.runInTab) entry.runInTab();
      else entry?.run();
    }
  };

  return (
    <Modal
      opened={opened}
      onClose={close}
      withCloseButton={false}
      size={520}
      yOffset="12vh"
      padding="xs"
      title={<VisuallyHidden>{t("switcher.title")}</VisuallyHidden>}
      styles={{ header: { minHeight: 0, padding: 0 } }}
      onKeyDown={onKeyDown}
    >
      <TextInput
        ref={input}
        data-autofocus
        aria-label={t("switcher.find")}
        placeholder={t("switcher.findPlaceholder")}
        leftSection={<Search size={14} />}
        rightSection={<Kbd size="xs">Esc</Kbd>}
        value={query}
        onChange={(event) => setQuery(event.currentTarget.value)}
      />
      <Stack gap={2} mt="xs" role="listbox" aria-label={t("switcher.results")} mah="55vh" style={{ overflowY: "auto" }}>
        {entries.length === 0 && (
          <Text size="sm" c="dimmed" p="sm">
            {t("switcher.nothing")}
          </Text>
        )}
        {entries.map((entry, index) => (
          <UnstyledButton
            key={entry.key}
            role="option"
            aria-selected={index === selected}
            onMouseEnter={() => setSelected(index)}
            onClick={entry.run}
            px="sm"
            py={6}
            style={{
              borderRadius: 6,
              background: index === selected ? "var(--mantine-color-default-hover)" : undefined,
              display: "flex",
              gap: 10,
              alignItems: "center",
            }}
          >
            {entry.icon}
            <div style={{ minWidth: 0, flex: 1 }}>
              <Text size="sm" truncate>
                {entry.label}
              </Text>
              {entry.snippet && (
                <Text size="xs" c="dimmed" truncate>
                  <Snippet text={entry.snippet} />
                </Text>
              )}
            </div>
            {entry.detail && (
              <Text size="xs" c="dimmed">
                {entry.detail}
              </Text>
            )}
          </UnstyledButton>
        ))}
      </Stack>
    </Modal>
  );
}
