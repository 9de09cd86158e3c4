import { useEffect, useState } from "react";
import { Button, Group, Modal, Stack, TextInput } from "@mantine/core";
import { useT } from "../i18n/catalogue";

// Asks for a folder's name: a new folder's, or a new name for one.
export function FolderNameDialog({
  opened, title, initial, action, onSubmit, onClose,
}: {
  opened: boolean;
  title: string;
  initial: string;
  action: string;
  onSubmit: (name: string) => void;
  onClose: () => void;
}) {
  const [name, setName] = useState(initial);
  const t = useT();
  useEffect(() => {
    if (opened) setName(initial);
  }, [opened, initial]);
  const empty = name.trim() === "";
  return (
    <Modal opened={opened} onClose={onClose} title={title} size="sm">
      <form
        onSubmit={(event) => {
          event.preventDefault();
          if (empty) return;
          onSubmit(name.trim());
          onClose();
        }}
      >
        <Stack gap="md">
          <TextInput label={t("folders.name")} value={name} data-autofocus onChange={(event) => setName(event.currentTarget.value)} />
          <Group justify="flex-end" gap="xs">
            <Button variant="default" onClick={onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" disabled={empty}>
              {action}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}
