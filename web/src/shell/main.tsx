import "@mantine/core/styles.css";
import "@mantine/dropzone/styles.css";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { installSystemSchemeListener } from "../theme/ThemeStore";

const root = document.getElementById("root");
if (!root) throw new Error("Root element #root not found — check index.html");
installSystemSchemeListener();
createRoot(root).render(<App />);
