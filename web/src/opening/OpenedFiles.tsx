import { useEffect } from "react";
import { Button, Group, Modal, Text } from "@mantine/core";
import { useNavigate } from "react-router";
import { FILES_OPENED_EVENT, openingStore, takeHandedFiles } from "./openFiles";
import { reportFailure } from "../ui/notices";
import { useT } from "../i18n/catalogue";

// Takes the files handed to the desktop app, at start and whenever more
// arrive, and asks before a library joins the personal library.
export function OpenedFiles() {
  const navigate = useNavigate();
  const pending = openingStore((s) => s.pending);
  const t = useT();

  useEffect(() => {
    // One batch at a time: files that arrive meanwhile wait for the next.
    let chain = Promise.resolve();
    const take = () => {
      chain = chain
        .then(takeHandedFiles)
        .then((id) => {
          if (id) navigate(`/canvas/${id}`);
        })
        .catch((error: unknown) => reportFailure(t("opening.failed"), error));
    };
    take();
    window.addEventListener(FILES_OPENED_EVENT, take);
    return () => window.removeEventListener(FILES_OPENED_EVENT, take);
  }, [navigate, t]);

  return (
    <Modal opened={pending !== null} onClose={() => pending?.answer(false)} title={t("opening.addLibraryTitle")} centered>
      {pending && (
        <>
          <Text size="sm">
            {t("opening.addLibrary", { name: pending.name, count: pending.items.length })}
          </Text>
          <Group justify="flex-end" mt="md">
            <Button variant="default" onClick={() => pending.answer(false)}>
              {t("common.cancel")}
            </Button>
            <Button onClick={() => pending.answer(true)}>{t("opening.add")}</Button>
          </Group>
        </>
      )}
    </Modal>
  );
}
