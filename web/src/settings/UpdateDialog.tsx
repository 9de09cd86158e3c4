import { useEffect, useState } from "react";
import { Button, Divider, Group, Modal, Stack, Text } from "@mantine/core";
import { Loader2, RefreshCw } from "lucide-react";
import { installAppUpdate, onUpdateAvailable, writeSkippedVersion, type UpdateInfo } from "./updateCheck";
import { reportFailure } from "../ui/notices";
import { useT } from "../i18n/catalogue";
import { reasonText } from "../i18n/hostTexts";

// Offers a newer release found at start; mounted once at the root. An app
// that cannot replace itself only names the release (and why not here).
export function UpdateDialog() {
  const [offeredUpdate, setOfferedUpdate] = useState<UpdateInfo | null>(null);
  const [isInstalling, setIsInstalling] = useState(false);
  const t = useT();

  useEffect(() => onUpdateAvailable(setOfferedUpdate), []);

  const later = () => {
    if (isInstalling) return; // nothing closes the dialog while installing
    if (offeredUpdate) writeSkippedVersion(offeredUpdate.version);
    setOfferedUpdate(null);
  };

  const updateNow = async () => {
    if (!offeredUpdate) return;
    setIsInstalling(true);
    try {
      // Installed: the app restarts. Not installed because the offer is
      // gone: back to the offer, so the user is never stuck here.
      if (!(await installAppUpdate(offeredUpdate.version))) setIsInstalling(false);
    } catch (error) {
      // Back to the offer, with the reason (a refused signature, say).
      reportFailure(t("updates.installFailed"), error);
      setIsInstalling(false);
    }
  };

  // A copy that cannot replace itself is only told of the release.
  const installable = offeredUpdate?.installable ?? true;
  let title = "";
  if (offeredUpdate) title = installable ? t("updates.updateTo", { version: offeredUpdate.version }) : t("updates.available", { version: offeredUpdate.version });
  return (
    <Modal opened={offeredUpdate !== null} onClose={later} size={480} title={title}>
      {offeredUpdate ? (
        <>
          <Stack gap="xs">
            {installable ? (
              <Text>{t("updates.question", { version: offeredUpdate.version })}</Text>
            ) : (
              <Text>{t("updates.packageManager", { version: offeredUpdate.version })}</Text>
            )}
            {!installable && offeredUpdate.reason ? (
              <Text size="sm" c="dimmed" data-testid="update-reason">
                {t("updates.notItself", { reason: reasonText(offeredUpdate.reason) })}
              </Text>
            ) : null}
            {offeredUpdate.notes ? (
              <Text size="sm" c="dimmed" data-testid="update-notes">
                {offeredUpdate.notes}
              </Text>
            ) : null}
          </Stack>
          <Divider my="md" />
          <Group justify="flex-end" gap="xs">
            {installable ? (
              <>
                <Button variant="default" disabled={isInstalling} onClick={later}>
                  {t("updates.later")}
                </Button>
                <Button
                  leftSection={isInstalling ? <Loader2 size={14} className="skevo-spin" /> : <RefreshCw size={14} />}
                  data-loading={isInstalling || undefined}
                  aria-busy={isInstalling}
                  onClick={() => void (isInstalling ? undefined : updateNow())}
                >
                  {isInstalling ? t("updates.installing") : t("updates.now")}
                </Button>
              </>
            ) : (
              <Button onClick={later}>{t("common.ok")}</Button>
            )}
          </Group>
        </>
      ) : null}
    </Modal>
  );
}
