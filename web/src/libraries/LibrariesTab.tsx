import { useEffect, useState } from "react";
import { Button, Divider, Group, NavLink, ScrollArea, Stack, Text, Title } from "@mantine/core";
import { Compass, Eye, Library } from "lucide-react";
import { countLibraryItems, getSavedLibraries } from "./libraryClient";
import { onLibraryConfigUpdated, requestLibraryBrowse } from "./libraryEvents";
import type { SavedLibrary } from "./libraryTypes";
import "./libraries.css";
import { LibraryPreview } from "./LibraryPreview";
import { useT } from "../i18n/catalogue";

// The "Skevo libraries" tab of the editor's sidebar: the saved libraries,
// each opening the libraries browser on itself.
export function LibrariesTab() {
  const [saved, setSaved] = useState<SavedLibrary[]>([]);
  const t = useT();

  useEffect(() => {
    let alive = true;
    const load = () =>
      void getSavedLibraries().then((list) => {
        if (alive) setSaved(list);
      });
    load();
    const stop = onLibraryConfigUpdated(load);
    return () => {
      alive = false;
      stop();
    };
  }, []);

  return (
    <Stack gap="sm" p="sm" h="100%" style={{ overflow: "hidden" }} data-testid="skevo-libraries-tab">
      <Group gap="xs">
        <Library size={16} />
        <Title order={3} size="h5">
          {t("libraries.skevoLibraries")}
        </Title>
      </Group>
      <ScrollArea style={{ flex: 1 }}>
        {saved.length > 0 ? (
          <Stack gap={0}>
            {saved.map((library, index) => (
              <div key={library.id}>
                {index > 0 ? <Divider /> : null}
                <NavLink
                  label={library.name}
                  description={t("libraries.items", { count: countLibraryItems(library) })}
                  leftSection={
                    <LibraryPreview src={library.preview} alt="" width={36} height={28} />
                  }
                  rightSection={<Eye size={14} />}
                  onClick={() => requestLibraryBrowse(library.id)}
                />
              </div>
            ))}
          </Stack>
        ) : (
          <Text size="sm" c="dimmed">
            {t("libraries.noneSaved")}
          </Text>
        )}
      </ScrollArea>
      <Button fullWidth size="xs" variant="default" leftSection={<Compass size={14} />} onClick={() => requestLibraryBrowse(null)}>
        {t("libraries.openBrowser")}
      </Button>
    </Stack>
  );
}
