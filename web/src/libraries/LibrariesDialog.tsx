import { useEffect, useState } from "react";
import { Group, Modal } from "@mantine/core";
import { Library } from "lucide-react";
import { LibrariesBrowser } from "./LibrariesBrowser";
import { onLibraryBrowseRequested } from "./libraryEvents";
import { clearRequest } from "./LibrariesStore";
import { useT } from "../i18n/catalogue";

// Mounted once at the root, beside the pages; any view opens it with a
// browse request.
export function LibrariesDialog() {
  const [opened, setOpened] = useState(false);
  const t = useT();
  // The browser is created at the first opening and kept afterwards.
  const [started, setStarted] = useState(false);
  const [request, setRequest] = useState<{ libraryId: string | null; seq: number }>({ libraryId: null, seq: 0 });
  const [detailShown, setDetailShown] = useState(false);

  useEffect(
    () =>
      onLibraryBrowseRequested((libraryId) => {
        setRequest((r) => ({ libraryId, seq: r.seq + 1 }));
        setStarted(true);
        setOpened(true);
      }),
    [],
  );

  const close = () => {
    setOpened(false);
    clearRequest();
  };

  // Escape is taken before anything else sees it, wherever the focus is, so
  // that the editor behind the dialog does not act on it too. In the detail
  // view it belongs to the view's search and back action (its own listener).
  useEffect(() => {
    if (!opened) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.stopPropagation();
      if (!detailShown) close();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [opened, detailShown]);

  return (
    <Modal
      opened={opened}
      onClose={close}
      keepMounted
      // Clicks in the dialog do not close the editor's sidebar behind it.
      data-prevent-outside-click
      size={880}
      closeOnEscape={false}
      title={
        <Group gap="xs">
          <Library size={16} />
          {t("sidebar.libraries")}
        </Group>
      }
      styles={{ content: { maxHeight: "85vh" }, title: { fontWeight: 600 } }}
    >
      {started ? (
        <LibrariesBrowser requestedLibraryId={request.libraryId} requestSeq={request.seq} onDetailShownChange={setDetailShown} />
      ) : null}
    </Modal>
  );
}
