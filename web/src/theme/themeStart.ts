// Runs in the page head before anything is drawn (the build inlines its
// source), so the first paint already wears the stored theme and mode. It must
// stay self-contained: no imports, no outside names.
export function themeStartScript(): void {
  try {
    var themes = ["butter", "neutral", "matcha", "stone", "y2k", "gothic"];
    var theme = window.localStorage.getItem("skevo-theme");
    if (!theme || themes.indexOf(theme) < 0) theme = "butter";
    var preference = window.localStorage.getItem("skevo-theme-mode") || "system";
    var mode =
      theme === "gothic"
        ? "dark"
        : preference === "light" || preference === "dark"
          ? preference
          : window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches
            ? "dark"
            : "light";
    var root = document.documentElement;
    if (mode === "dark") root.classList.add("dark");
    else root.classList.remove("dark");
    root.setAttribute("data-theme", mode);
    root.setAttribute("data-app-theme", theme);
    root.style.colorScheme = mode;
  } catch (_e) {
    // Storage unavailable: the store applies the defaults once it runs.
  }
}
