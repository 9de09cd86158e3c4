import "@mantine/core/styles.css";
import "@mantine/dropzone/styles.css";
import { startTransition } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { installSystemSchemeListener } from "../theme/ThemeStore";

// Opening a drawing, the editor's code is asked for at once, so that it
// loads while the app's frame is drawn and the drawing is read.
if (window.location.pathname.startsWith("/canvas/")) void import("../editor/ExcalidrawEditor").catch(() => undefined);

const root = document.getElementById("root");
if (!root) throw new Error("Root element #root not found — check index.html");
installSystemSchemeListener();
// Rendered as a transition, the first render yields to the browser every few
// milliseconds instead of holding the page for one long frame (what follows
// from the stores still renders at once).
const appRoot = createRoot(root);
startTransition(() => appRoot.render(<App />));
