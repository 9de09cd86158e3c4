import "@mantine/core/styles.css";
import "@mantine/dropzone/styles.css";
import { startTransition } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { installSystemSchemeListener } from "../theme/ThemeStore";

const root = document.getElementById("root");
if (!root) throw new Error("Root element #root not found — check index.html");
installSystemSchemeListener();
// Rendered as a transition, the first render yields to the browser every few
// milliseconds instead of holding the page for one long frame (what follows
// from the stores still renders at once).
const appRoot = createRoot(root);
startTransition(() => appRoot.render(<App />));
