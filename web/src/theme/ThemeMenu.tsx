import { useState } from "react";
import { ActionIcon, Menu, Text, Tooltip } from "@mantine/core";
import { Check, Monitor, Moon, Palette, Sun } from "lucide-react";
import { themeOrder, themeRegistry } from "./registry";
import { useTheme, type ModePreference } from "./ThemeStore";
import { useT } from "../i18n/catalogue";

const modes: { value: ModePreference; icon: typeof Sun }[] = [
  { value: "light", icon: Sun },
  { value: "dark", icon: Moon },
  { value: "system", icon: Monitor },
];

export function ThemeMenu() {
  const { themeName, modePreference, setThemeName, setMode } = useTheme();
  const darkOnly = themeRegistry[themeName].darkOnly;
  // The tooltip keeps out of the way of the open menu.
  const [open, setOpen] = useState(false);
  const t = useT();
  return (
    <Menu width={240} position="top" withinPortal opened={open} onChange={setOpen} withInitialFocusPlaceholder={false}>
      <Menu.Target>
        <Tooltip label={t("settings.theme")} position="right" disabled={open}>
          <ActionIcon variant="subtle" size="sm" aria-label={t("settings.theme")}>
            <Palette size={16} />
          </ActionIcon>
        </Tooltip>
      </Menu.Target>
      <Menu.Dropdown>
        <Menu.Label>{t("settings.theme")}</Menu.Label>
        {themeOrder.map((key) => (
          <Menu.Item
            key={key}
            onClick={() => setThemeName(key)}
            aria-current={key === themeName ? "true" : undefined}
            rightSection={key === themeName ? <Check size={14} aria-hidden /> : null}
          >
            <Text size="sm">{themeRegistry[key].label}</Text>
            <Text size="xs" c="dimmed">
              {t(`themes.${key}`)}
            </Text>
          </Menu.Item>
        ))}
        <Menu.Divider />
        <Menu.Label>{t("settings.mode")}</Menu.Label>
        {modes.map(({ value, icon: Icon }) => (
          <Menu.Item
            key={value}
            leftSection={<Icon size={14} />}
            disabled={darkOnly && value !== "dark"}
            onClick={() => setMode(value)}
            aria-current={value === modePreference ? "true" : undefined}
            rightSection={value === modePreference ? <Check size={14} aria-hidden /> : null}
          >
            {t(`settings.${value}`)}
          </Menu.Item>
        ))}
      </Menu.Dropdown>
    </Menu>
  );
}
