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
import { languageShown, useT } from "../i18n/catalogue";
import { reportFailure } from "../ui/notices";
import { SYSTEM, setLanguageChoice, systemLanguage, useLanguageChoice } from "../i18n/LanguageStore";

// "System" first (naming the language it stands for), then every language
// the editor offers, in its own name.
function LanguageSetting() {
  const choice = useLanguageChoice();
  const t = useT();
  const data = [
    { value: SYSTEM, label: t("settings.systemLanguage", { language: systemLanguage().label }) },
    ...LANGUAGES.map((l) => ({ value: l.code, label: l.label })),
  ];
  return (
    <Select
      label={t("settings.language")}
      description={t("settings.languageDescription")}
      data={data}
      value={choice}
      onChange={(value) => {
        if (!value) return;
        setLanguageChoice(value);
        void languageShown().then((failure) => failure && reportFailure(t("settings.languageFailed"), failure));
      }}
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
  const t = useT();
  return (
    <>
      <Group justify="space-between" align="flex-start" mb="md">
        <Title order={2} size="h4">
          {t("settings.title")}
        </Title>
        <CloseButton aria-label={t("settings.close")} onClick={onClose} />
      </Group>
      <Tabs value={shown} onChange={setShown} orientation="vertical" keepMounted={false}>
        <Tabs.List miw={150}>
          <Tabs.Tab value="storage" leftSection={<Database size={14} />}>{t("settings.storage")}</Tabs.Tab>
          <Tabs.Tab value="backups" leftSection={<Archive size={14} />}>{t("settings.backups")}</Tabs.Tab>
          <Tabs.Tab value="sync" leftSection={<RefreshCw size={14} />}>{t("settings.sync")}</Tabs.Tab>
          <Tabs.Tab value="updates" leftSection={<Download size={14} />}>{t("settings.updates")}</Tabs.Tab>
          <Tabs.Tab value="appearance" leftSection={<Palette size={14} />}>{t("settings.appearance")}</Tabs.Tab>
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
              {t("backups.browser")}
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
              {t("updates.browser")}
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

const MODES: ModePreference[] = ["light", "dark", "system"];

function AppearanceSection() {
  const { themeName, modePreference, setThemeName, setMode } = useTheme();
  const darkOnly = themeRegistry[themeName].darkOnly;
  const t = useT();
  return (
    <Stack gap="md">
      <Stack gap={4}>
        <Title order={3} size="h6" id="settings-mode">
          {t("settings.mode")}
        </Title>
        <SegmentedControl
          aria-labelledby="settings-mode"
          value={darkOnly ? "dark" : modePreference}
          onChange={(value) => setMode(value as ModePreference)}
          data={MODES.map((value) => ({ value, label: t(`settings.${value}`), disabled: darkOnly && value !== "dark" }))}
        />
      </Stack>
      <LanguageSetting />
      <Radio.Group label={t("settings.theme")} value={themeName} onChange={(value) => setThemeName(value as typeof themeName)}>
        <Stack gap="xs" mt="xs">
          {themeOrder.map((key) => (
            <Radio key={key} value={key} label={themeRegistry[key].label} description={t(`themes.${key}`)} />
          ))}
        </Stack>
      </Radio.Group>
    </Stack>
  );
}
