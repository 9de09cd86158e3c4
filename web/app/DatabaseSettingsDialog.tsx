import { useEffect, useState } from "react";
import { Button, Code, Group, Stack, Text } from "@mantine/core";
import { invoke, isNativeHost } from "./bridge";

interface DbInfo {
  local_path: string | null;
  current_path: string;
  is_default: boolean;
}

// Where the drawings are kept. Moving the store to another file comes with
// the desktop app's file dialogs.
export function DatabaseSettingsDialog({ onClose }: { onClose: () => void }) {
  const [info, setInfo] = useState<DbInfo | null>(null);
  const [error, setError] = useState<string | null>(null);
  const native = isNativeHost();

  useEffect(() => {
    if (!native) return;
    invoke<DbInfo>("get_db_info").then(setInfo, (failure: unknown) => setError(String(failure)));
  }, [native]);

  return (
    <Stack gap="sm">
      {!native && <Text size="sm">Drawings are kept in this browser&apos;s local storage.</Text>}
      {native && info && (
        <>
          <Text size="sm">Drawings are stored in:</Text>
          <Code block>{info.current_path}</Code>
          {info.is_default && (
            <Text size="xs" c="dimmed">
              Default location
            </Text>
          )}
        </>
      )}
      {error && (
        <Text size="sm" c="red">
          {error}
        </Text>
      )}
      <Group justify="flex-end">
        <Button variant="default" onClick={onClose}>
          Close
        </Button>
      </Group>
    </Stack>
  );
}
