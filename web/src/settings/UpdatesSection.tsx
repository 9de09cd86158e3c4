// "Updates" in the settings: whether Skevo looks for a newer release when it
// starts, and where its updates come from when it cannot install them.

import { useEffect, useState } from "react";
import { Stack, Switch, Text, Title } from "@mantine/core";
import { reportFailure } from "../ui/notices";
import { getUpdaterStatus, readUpdateCheckEnabled, writeUpdateCheckEnabled, type UpdaterStatus } from "./updateCheck";

export function UpdatesSection() {
  const [status, setStatus] = useState<UpdaterStatus | null>(null);
  const [enabled, setEnabled] = useState(readUpdateCheckEnabled);

  useEffect(() => {
    let alive = true;
    getUpdaterStatus()
      .then((answer) => alive && setStatus(answer))
      .catch((error) => alive && reportFailure("Failed to read the update settings", error));
    return () => {
      alive = false;
    };
  }, []);

  if (!status) return null;
  const toggle = (on: boolean) => {
    try {
      writeUpdateCheckEnabled(on);
      setEnabled(on);
    } catch (error) {
      reportFailure("Failed to save the update setting", error);
    }
  };
  return (
    <Stack gap={4}>
      <Title order={3} size="h6">Updates</Title>
      {status.built ? (
        <>
          <Switch label="Check for updates when Skevo starts" checked={enabled} onChange={(e) => toggle(e.currentTarget.checked)} />
          {status.installable ? null : (
            <Text size="sm" c="dimmed" data-testid="updates-elsewhere">
              This copy does not update itself: {status.reason}. A new version is named when Skevo starts.
            </Text>
          )}
        </>
      ) : (
        <Text size="sm" c="dimmed" data-testid="updates-elsewhere">
          This build of Skevo has no updater: updates come with its package.
        </Text>
      )}
    </Stack>
  );
}
