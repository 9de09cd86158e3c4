// The strip of open drawings above the editor, shown once more than one is
// open: a click shows a drawing, a middle-click or its "×" closes its tab.

import { ActionIcon, Tooltip } from "@mantine/core";
import { X } from "lucide-react";
import { useTabs } from "./tabs";
import "./tabs.css";
import { useT } from "../i18n/catalogue";

interface Props {
  onShow: (id: string) => void;
  onClose: (id: string) => void;
}

export function EditorTabs({ onShow, onClose }: Props) {
  const tabs = useTabs((s) => s.tabs);
  const active = useTabs((s) => s.active);
  const t = useT();
  if (tabs.length < 2) return null;
  return (
    <nav className="skevo-tabs" aria-label={t("tabs.label")}>
      {tabs.map((tab, i) => {
        const title = tab.title || t("tabs.untitled");
        return (
          <div key={tab.id} className="skevo-tab" data-active={tab.id === active || undefined}>
            <button
              type="button"
              className="skevo-tab-title"
              aria-current={tab.id === active ? "page" : undefined}
              title={i < 9 ? t("tabs.withKey", { title, key: `Ctrl+${i + 1}` }) : title}
              onClick={() => onShow(tab.id)}
              onAuxClick={(event) => {
                if (event.button !== 1) return;
                event.preventDefault();
                onClose(tab.id);
              }}
            >
              {title}
            </button>
            <Tooltip label={t("tabs.closeTab")} openDelay={500}>
              <ActionIcon size="sm" variant="subtle" color="gray" aria-label={t("tabs.close", { title })} onClick={() => onClose(tab.id)}>
                <X size={14} />
              </ActionIcon>
            </Tooltip>
          </div>
        );
      })}
    </nav>
  );
}
