// The one settings window: where the drawings are stored, backups, sync,
// updates and how Skevo looks, each a section of its own.

import { useState } from "react";
import { CloseButton, Group, Radio, SegmentedControl, Select, Stack, Tabs, Text, Title } from "@mantine/core";
import { Archive, Database, Download, Palette, RefreshCw } from "lucide-react";
import { backend } from "../storage/backend";
import { StorageSection } from "./StorageSection";
import { BackupsSection } from "./BackupsSection";
import { SyncSection } from "../sync/SyncSection";
import { UpdatesSection } from "./UpdatesSection";
import { themeOrder, themeRegistry } from "../theme/registry";
import { type ModePreference, useTheme } from "../theme/ThemeStore";
import { LANGUAGES } from "../i18n/languages";
import { SYSTEM, setLanguageChoice, systemLanguage, useLanguageChoice } from "../i18n/LanguageStore";

// "System" first (naming the language it stands for), then every language
// the editor offers, in its own name.
function LanguageSetting() {
  const choice = useLanguageChoice();
  const data = [
    { value: SYSTEM, label: `System (${systemLanguage().label})` },
    ...LANGUAGES.map((l) => ({ value: l.code, label: l.label })),
  ];
  return (
    <Select
      label="Language"
      description="Of the app and the editor, with its dates and order of names"
      data={data}
      value={choice}
      onChange={(value) => value && setLanguageChoice(value)}
      allowDeselect={false}
      searchable
      comboboxProps={{ withinPortal: true }}
      maw={320}
    />
  );
}

export type SettingsSection = "storage" | "backups" | "sync" | "updates" | "appearance";

export function SettingsDialog({ onClose, section = "storage" }: { onClose: () => void; section?: SettingsSection }) {
  const native = backend().databaseFile;
  const [shown, setShown] = useState<string | null>(section);
  return (
    <>
      <Group justify="space-between" align="flex-start" mb="md">
        <Title order={2} size="h4">
          Settings
        </Title>
        <CloseButton aria-label="Close" onClick={onClose} />
      </Group>
      <Tabs value={shown} onChange={setShown} orientation="vertical" keepMounted={false}>
        <Tabs.List miw={150}>
          <Tabs.Tab value="storage" leftSection={<Database size={14} />}>Storage</Tabs.Tab>
          <Tabs.Tab value="backups" leftSection={<Archive size={14} />}>Backups</Tabs.Tab>
          <Tabs.Tab value="sync" leftSection={<RefreshCw size={14} />}>Sync</Tabs.Tab>
          <Tabs.Tab value="updates" leftSection={<Download size={14} />}>Updates</Tabs.Tab>
          <Tabs.Tab value="appearance" leftSection={<Palette size={14} />}>Appearance</Tabs.Tab>
        </Tabs.List>
        <Tabs.Panel value="storage" pl="md">
          <StorageSection onClose={onClose} />
        </Tabs.Panel>
        <Tabs.Panel value="backups" pl="md">
          {native ? (
            <BackupsSection
              onRestored={() => {
                // Everything shown came from the file switched away from.
                window.location.assign("/");
              }}
            />
          ) : (
            <Text size="sm" c="dimmed">
              Backups are made by the desktop app. In a browser, keep a copy of a drawing with Export.
            </Text>
          )}
        </Tabs.Panel>
        <Tabs.Panel value="sync" pl="md">
          <SyncSection />
        </Tabs.Panel>
        <Tabs.Panel value="updates" pl="md">
          {native ? (
            <UpdatesSection />
          ) : (
            <Text size="sm" c="dimmed">
              In a browser, Skevo is the version the page was loaded with.
            </Text>
          )}
        </Tabs.Panel>
        <Tabs.Panel value="appearance" pl="md">
          <AppearanceSection />
        </Tabs.Panel>
      </Tabs>
    </>
  );
}

const MODES: { value: ModePreference; label: string }[] = [
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
  { value: "system", label: "System" },
];

function AppearanceSection() {
  const { themeName, modePreference, setThemeName, setMode } = useTheme();
  const darkOnly = themeRegistry[themeName].darkOnly;
  return (
    <Stack gap="md">
      <Stack gap={4}>
        <Title order={3} size="h6" id="settings-mode">
          Mode
        </Title>
        <SegmentedControl
          aria-labelledby="settings-mode"
          value={darkOnly ? "dark" : modePreference}
          onChange={(value) => setMode(value as ModePreference)}
          data={MODES.map(({ value, label }) => ({ value, label, disabled: darkOnly && value !== "dark" }))}
        />
      </Stack>
      <LanguageSetting />
      <Radio.Group label="Theme" value={themeName} onChange={(value) => setThemeName(value as typeof themeName)}>
        <Stack gap="xs" mt="xs">
          {themeOrder.map((key) => (
            <Radio key={key} value={key} label={themeRegistry[key].label} description={themeRegistry[key].description} />
          ))}
        </Stack>
      </Radio.Group>
    </Stack>
  );
}
