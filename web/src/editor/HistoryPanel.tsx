// The open drawing's earlier versions, newest first: each with a picture, how
// long ago it was kept, its name or why it was kept, and what it changed
// against the version before it. Choosing one shows it, read-only, with
// "Restore" (what is shown now is kept first); "Save version" keeps the
// present state, with a name if one is given.

import { useCallback, useEffect, useRef, useState } from "react";
import { Button, Drawer, Group, Loader, Modal, ScrollArea, Stack, Text, TextInput, UnstyledButton } from "@mantine/core";
import { RotateCcw, Save } from "lucide-react";
import { flushPendingSave, restoreVersionInEditor } from "./EditorStore";
import * as storage from "../storage/storage";
import { listVersions, loadVersion, saveVersion, type VersionReason, type VersionSummary } from "../storage/versions";
import { renderPreview } from "../storage/previews";
import { sanitizeAppState } from "../storage/canvas";
import { loadFiles, usedFileIds } from "../storage/files";
import { reportFailure, showNotice } from "../ui/notices";
import { changesText, liveShapes, relativeTime, versionChanges } from "./versionChanges";
import { dateFormat } from "../i18n/LanguageStore";
import { t, useT } from "../i18n/catalogue";

const REASONS: readonly VersionReason[] = ["opened", "autosave", "import", "restore", "manual"];
const reasonText = (reason: VersionReason): string => (REASONS.includes(reason) ? t(`history.reason.${reason}`) : reason);

// Versions looked at for pictures and changes: the newest ones (the list
// below them still shows time and reason).
const DETAILED = 40;


const VERSION_TIME = { dateStyle: "medium", timeStyle: "short" } as const;

export function formatVersionTime(text: string): string {
  const time = new Date(text);
  return Number.isNaN(time.getTime()) ? "" : dateFormat(VERSION_TIME).format(time);
}

interface Detail {
  shapes: Map<string, number>;
  picture: string;
}

// Reads the versions one after another, newest first, keeping of each only
// its shapes' versions and a small picture (a version of a large drawing is
// megabytes; forty of them are not held at once).
// Details by "<drawing id>:<version id>".
function useVersionDetails(id: string, list: VersionSummary[] | null): Map<string, Detail> {
  const [details, setDetails] = useState<Map<string, Detail>>(new Map());
  const known = useRef(new Map<string, Detail>());
  useEffect(() => {
    if (!list) return;
    let alive = true;
    void (async () => {
      for (const version of list.slice(0, DETAILED + 1)) {
        if (!alive) return;
        const key = `${id}:${version.versionId}`;
        if (known.current.has(key)) continue;
        try {
          const canvas = await loadVersion(id, version.versionId);
          const elements = Array.isArray(canvas.elements) ? canvas.elements : [];
          const picture = await renderPreview(elements, sanitizeAppState(canvas.appState), {}).catch(() => "");
          known.current.set(key, { shapes: liveShapes(elements), picture });
        } catch {
          // One that cannot be read shows without a picture.
          known.current.set(key, { shapes: new Map(), picture: "" });
        }
        if (alive) setDetails(new Map(known.current));
      }
    })();
    return () => {
      alive = false;
    };
  }, [id, list]);
  return details;
}

export function HistoryPanel({ id, opened, onClose }: { id: string; opened: boolean; onClose: () => void }) {
  const [list, setList] = useState<VersionSummary[] | null>(null);
  const [name, setName] = useState("");
  const [busy, setBusy] = useState<number | "save" | null>(null);
  const [chosen, setChosen] = useState<VersionSummary | null>(null);
  const details = useVersionDetails(id, opened ? list : null);
  const t = useT();

  const load = useCallback(async () => {
    try {
      setList(await listVersions(id));
    } catch (error) {
      reportFailure(t("history.loadFailed"), error, { key: `history-${id}`, retry: () => void load() });
      setList((current) => current ?? []);
    }
  }, [id]);

  useEffect(() => {
    if (opened) void load();
  }, [opened, load]);

  const keep = async () => {
    setBusy("save");
    try {
      // The version holds what the editor shows, so that is written first.
      await flushPendingSave(id);
      await storage.writesDone(id);
      await saveVersion(id, name.trim() || null);
      setName("");
      showNotice({ title: t("history.saved"), reason: name.trim(), info: true });
      await load();
    } catch (error) {
      reportFailure(t("history.saveFailed"), error, { retry: () => void keep() });
    } finally {
      setBusy(null);
    }
  };

  const restore = async (versionId: number) => {
    setBusy(versionId);
    try {
      if (await restoreVersionInEditor(id, versionId)) {
        setChosen(null);
        showNotice({ title: t("history.restored"), reason: t("history.restoredReason"), info: true });
        await load();
      }
    } finally {
      setBusy(null);
    }
  };

  return (
    <Drawer opened={opened} onClose={onClose} position="right" size={360} title={t("editor.history")}>
      <Stack gap="sm">
        <Group gap="xs" wrap="nowrap" align="flex-end">
          <TextInput
            style={{ flex: 1 }}
            size="xs"
            label={t("history.name")}
            value={name}
            onChange={(event) => setName(event.currentTarget.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") void keep();
            }}
          />
          <Button size="xs" leftSection={<Save size={14} />} loading={busy === "save"} onClick={() => void keep()}>
            {t("history.save")}
          </Button>
        </Group>
        {list === null ? (
          <Loader size="sm" />
        ) : list.length === 0 ? (
          <Text size="sm" c="dimmed">
            {t("history.empty")}
          </Text>
        ) : (
          <ScrollArea.Autosize mah="calc(100vh - 160px)">
            <Stack gap={6} data-testid="version-list">
              {list.map((version, index) => {
                const detail = details.get(`${id}:${version.versionId}`);
                const before = list[index + 1] ? details.get(`${id}:${list[index + 1].versionId}`) : undefined;
                const changes = detail && before ? versionChanges(detail.shapes, before.shapes) : null;
                return (
                  <UnstyledButton
                    key={version.versionId}
                    p={6}
                    style={{ border: "1px solid var(--color-border)", borderRadius: 6 }}
                    data-testid="version"
                    onClick={() => setChosen(version)}
                  >
                    <Group wrap="nowrap" gap="sm" align="flex-start">
                      <div className="skevo-preview skevo-version-picture">
                        {detail?.picture ? <img src={detail.picture} alt="" /> : null}
                      </div>
                      <Stack gap={0} style={{ minWidth: 0, flex: 1 }}>
                        <Text size="sm" fw={500} style={{ overflowWrap: "anywhere" }}>
                          {version.name ?? reasonText(version.reason)}
                        </Text>
                        <Text size="xs" c="dimmed" title={formatVersionTime(version.createdAt)}>
                          {relativeTime(version.createdAt)}
                        </Text>
                        <Text size="xs" c="dimmed" data-testid="version-changes">
                          {changesText(changes, version.elementCount)}
                        </Text>
                      </Stack>
                    </Group>
                  </UnstyledButton>
                );
              })}
            </Stack>
          </ScrollArea.Autosize>
        )}
      </Stack>
      <VersionView
        id={id}
        version={chosen}
        busy={chosen !== null && busy === chosen.versionId}
        onRestore={(versionId) => void restore(versionId)}
        onClose={() => setChosen(null)}
      />
    </Drawer>
  );
}

// One version shown as it was, pictures included; nothing in it can be changed.
function VersionView({
  id, version, busy, onRestore, onClose,
}: { id: string; version: VersionSummary | null; busy: boolean; onRestore: (versionId: number) => void; onClose: () => void }) {
  const [picture, setPicture] = useState<string | null>(null);
  const t = useT();
  useEffect(() => {
    setPicture(null);
    if (!version) return;
    let alive = true;
    void (async () => {
      try {
        const canvas = await loadVersion(id, version.versionId);
        const elements = Array.isArray(canvas.elements) ? canvas.elements : [];
        const files = Object.fromEntries((await loadFiles(id, usedFileIds(elements))).map((f) => [f.id, f]));
        const image = await renderPreview(elements, sanitizeAppState(canvas.appState), files, 1200, 800);
        if (alive) setPicture(image);
      } catch (error) {
        if (alive) setPicture("");
        reportFailure(t("history.showFailed"), error);
      }
    })();
    return () => {
      alive = false;
    };
  }, [id, version]);
  const title = version ? (version.name ?? reasonText(version.reason)) : "";
  return (
    <Modal opened={version !== null} onClose={onClose} size="xl" title={title} zIndex={310}>
      {version && (
        <Stack gap="sm">
          <Text size="sm" c="dimmed">
            {formatVersionTime(version.createdAt)} · {relativeTime(version.createdAt)}
          </Text>
          <div className="skevo-preview" style={{ height: "60vh" }} data-testid="version-view">
            {picture === null ? <Loader size="sm" /> : picture ? (
              <img src={picture} alt={t("history.pictureAlt", { when: relativeTime(version.createdAt) })} />
            ) : (
              <Text size="sm" c="dimmed">
                {version.elementCount > 0 ? t("history.tooLarge") : t("history.nothingDrawn")}
              </Text>
            )}
          </div>
          <Group justify="flex-end" gap="xs">
            <Button variant="default" onClick={onClose}>
              {t("common.close")}
            </Button>
            <Button leftSection={<RotateCcw size={14} />} loading={busy} onClick={() => onRestore(version.versionId)}>
              {t("history.restore")}
            </Button>
          </Group>
        </Stack>
      )}
    </Modal>
  );
}
