// "Updates" in the settings: whether Skevo looks for a newer release when it
// starts, and where its updates come from when it cannot install them.

import { useEffect, useState } from "react";
import { Stack, Switch, Text, Title } from "@mantine/core";
import { reportFailure } from "../ui/notices";
import { getUpdaterStatus, readUpdateCheckEnabled, writeUpdateCheckEnabled, type UpdaterStatus } from "./updateCheck";
import { useT } from "../i18n/catalogue";
import { reasonText } from "../i18n/hostTexts";

export function UpdatesSection() {
  const [status, setStatus] = useState<UpdaterStatus | null>(null);
  const [enabled, setEnabled] = useState(readUpdateCheckEnabled);
  const t = useT();

  useEffect(() => {
    let alive = true;
    getUpdaterStatus()
      .then((answer) => alive && setStatus(answer))
      .catch((error) => alive && reportFailure(t("updates.readFailed"), error));
    return () => {
      alive = false;
    };
  }, [t]);

  if (!status) return null;
  const toggle = (on: boolean) => {
    try {
      writeUpdateCheckEnabled(on);
      setEnabled(on);
    } catch (error) {
      reportFailure(t("updates.saveFailed"), error);
    }
  };
  return (
    <Stack gap={4}>
      <Title order={3} size="h6">{t("settings.updates")}</Title>
      {status.built ? (
        <>
          <Switch label={t("updates.checkAtStart")} checked={enabled} onChange={(e) => toggle(e.currentTarget.checked)} />
          {status.installable ? null : (
            <Text size="sm" c="dimmed" data-testid="updates-elsewhere">
              {t("updates.notItselfNamed", { reason: reasonText(status.reason ?? "") })}
            </Text>
          )}
        </>
      ) : (
        <Text size="sm" c="dimmed" data-testid="updates-elsewhere">
          {t("updates.noUpdater")}
        </Text>
      )}
    </Stack>
  );
}
