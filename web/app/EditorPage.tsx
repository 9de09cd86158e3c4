import { useEffect, useState } from "react";
import { Loader, Stack, Text, Title } from "@mantine/core";
import { useParams } from "react-router";
import { AppLayout } from "./AppLayout";
import * as storage from "./storage";
import type { Canvas } from "./storage";
import { STORAGE_TIMEOUT_MS, withTimeout } from "./withTimeout";

// The drawing's page. It names the open drawing; the editor itself is placed
// here with the autosave.
export function EditorPage() {
  const { id = "" } = useParams();
  const [canvas, setCanvas] = useState<Canvas | null | undefined>(undefined);

  useEffect(() => {
    let current = true;
    setCanvas(undefined);
    withTimeout(storage.loadCanvas(id), STORAGE_TIMEOUT_MS, "Loading canvas").then(
      (loaded) => current && setCanvas(loaded),
      () => current && setCanvas(null),
    );
    return () => {
      current = false;
    };
  }, [id]);

  return (
    <AppLayout>
      <Stack p="lg">
        {canvas === undefined && <Loader size="sm" />}
        {canvas === null && <Text>Drawing not found</Text>}
        {canvas && <Title order={2}>{String(canvas.title ?? "")}</Title>}
      </Stack>
    </AppLayout>
  );
}
