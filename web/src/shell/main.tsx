import "@mantine/core/styles.css";
import "@mantine/dropzone/styles.css";
import { startTransition } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { installSystemSchemeListener } from "../theme/ThemeStore";
import { startDbStatus } from "../settings/DatabaseStatus";
import { languageShown, t } from "../i18n/catalogue";
import { reportFailure } from "../ui/notices";

// Opening a drawing, the editor's code is asked for at once (the page's head
// asked for its files already), so that it runs while the app's frame is
// drawn; the drawing is read meanwhile.
if (window.location.pathname.startsWith("/canvas/")) void import("../editor/ExcalidrawEditor").catch(() => undefined);
startDbStatus();

const root = document.getElementById("root");
if (!root) throw new Error("Root element #root not found — check index.html");
installSystemSchemeListener();
// Rendered as a transition, the first render yields to the browser every few
// milliseconds instead of holding the page for one long frame (what follows
// from the stores still renders at once).
const appRoot = createRoot(root);
void languageShown().then((failure) => {
  startTransition(() => appRoot.render(<App />));
  if (failure) reportFailure(t("settings.languageFailed"), failure);
});
