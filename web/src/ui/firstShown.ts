// A page opened on a drawing draws the drawing first: the parts it need not
// wait for (the sidebar's content, the page-wide dialogs) are drawn once the
// editor has shown it, or has shown why it cannot. Any other page draws
// them at once.

import { createElement, Fragment, type ReactNode } from "react";
import { useMatch } from "react-router";
import { createStore, useStore } from "zustand";

const opensOnDrawing = () => typeof window !== "undefined" && window.location.pathname.startsWith("/canvas/");

const store = createStore<{ shown: boolean }>(() => ({ shown: !opensOnDrawing() }));

// The drawing is on screen (or its error is): what waited is drawn after
// the frame that shows it has been painted.
let told = false;
export function drawingShown(): void {
  if (told || store.getState().shown) return;
  told = true;
  // In the page's timeline, for measuring how soon a drawing shows.
  performance.mark("drawing-shown");
  requestAnimationFrame(() => setTimeout(() => store.setState({ shown: true }), 0));
}

export function usePageShown(): boolean {
  const onDrawing = !!useMatch("/canvas/:id");
  return useStore(store, (s) => s.shown) || !onDrawing;
}

// Its children once the page has shown what it was opened on.
export function AfterPageShown({ children }: { children: ReactNode }) {
  return usePageShown() ? createElement(Fragment, null, children) : null;
}
