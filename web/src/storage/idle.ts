// A moment when the page has nothing else to do: work that no one waits for
// (previews, the version kept at opening) runs then, so that neither the
// start nor the user's work waits for it. It comes within two seconds even on
// a page that is never idle.
export function whenIdle(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestIdleCallback === "function") requestIdleCallback(() => resolve(), { timeout: 2000 });
    else setTimeout(resolve, 0);
  });
}
