import { useEffect } from "react";
import { Button, Group, Modal, Text } from "@mantine/core";
import { useNavigate } from "react-router";
import { FILES_OPENED_EVENT, openingStore, takeHandedFiles } from "./openFiles";
import { reportFailure } from "../ui/notices";

// Takes the files handed to the desktop app, at start and whenever more
// arrive, and asks before a library joins the personal library.
export function OpenedFiles() {
  const navigate = useNavigate();
  const pending = openingStore((s) => s.pending);

  useEffect(() => {
    // One batch at a time: files that arrive meanwhile wait for the next.
    let chain = Promise.resolve();
    const take = () => {
      chain = chain
        .then(takeHandedFiles)
        .then((id) => {
          if (id) navigate(`/canvas/${id}`);
        })
        .catch((error: unknown) => reportFailure("Could not open the files given to Skevo", error));
    };
    take();
    window.addEventListener(FILES_OPENED_EVENT, take);
    return () => window.removeEventListener(FILES_OPENED_EVENT, take);
  }, [navigate]);

  return (
    <Modal opened={pending !== null} onClose={() => pending?.answer(false)} title="Add library?" centered>
      {pending && (
        <>
          <Text size="sm">
            {`Add “${pending.name}” with ${pending.items.length} ${pending.items.length === 1 ? "item" : "items"} to your personal library?`}
          </Text>
          <Group justify="flex-end" mt="md">
            <Button variant="default" onClick={() => pending.answer(false)}>
              Cancel
            </Button>
            <Button onClick={() => pending.answer(true)}>Add to library</Button>
          </Group>
        </>
      )}
    </Modal>
  );
}
