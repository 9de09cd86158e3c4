import { useState } from "react";
import { ActionIcon, Menu, Text, Tooltip } from "@mantine/core";
import { Check, Monitor, Moon, Palette, Sun } from "lucide-react";
import { themeOrder, themeRegistry } from "./registry";
import { useTheme, type ModePreference } from "./ThemeStore";

const modes: { value: ModePreference; label: string; icon: typeof Sun }[] = [
  { value: "light", label: "Light", icon: Sun },
  { value: "dark", label: "Dark", icon: Moon },
  { value: "system", label: "System", icon: Monitor },
];

export function ThemeMenu() {
  const { themeName, modePreference, setThemeName, setMode } = useTheme();
  const darkOnly = themeRegistry[themeName].darkOnly;
  // The tooltip keeps out of the way of the open menu.
  const [open, setOpen] = useState(false);
  return (
    <Menu width={240} position="top" withinPortal opened={open} onChange={setOpen} withInitialFocusPlaceholder={false}>
      <Menu.Target>
        <Tooltip label="Theme" position="right" disabled={open}>
          <ActionIcon variant="subtle" size="sm" aria-label="Theme">
            <Palette size={16} />
          </ActionIcon>
        </Tooltip>
      </Menu.Target>
      <Menu.Dropdown>
        <Menu.Label>Theme</Menu.Label>
        {themeOrder.map((key) => (
          <Menu.Item
            key={key}
            onClick={() => setThemeName(key)}
            aria-current={key === themeName ? "true" : undefined}
            rightSection={key === themeName ? <Check size={14} aria-hidden /> : null}
          >
            <Text size="sm">{themeRegistry[key].label}</Text>
            <Text size="xs" c="dimmed">
              {themeRegistry[key].description}
            </Text>
          </Menu.Item>
        ))}
        <Menu.Divider />
        <Menu.Label>Mode</Menu.Label>
        {modes.map(({ value, label, icon: Icon }) => (
          <Menu.Item
            key={value}
            leftSection={<Icon size={14} />}
            disabled={darkOnly && value !== "dark"}
            onClick={() => setMode(value)}
            aria-current={value === modePreference ? "true" : undefined}
            rightSection={value === modePreference ? <Check size={14} aria-hidden /> : null}
          >
            {label}
          </Menu.Item>
        ))}
      </Menu.Dropdown>
    </Menu>
  );
}
