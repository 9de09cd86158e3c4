// Long lists render only the rows near the visible part of their scroll
// container; spacers above and below keep the scroll height right.

import { createContext, useContext, useEffect, useState, type RefObject } from "react";
import { VIRTUAL_THRESHOLD_PX } from "../constants";

// The page's scroll container, for lists inside it.
export const ScrollContainerContext = createContext<RefObject<HTMLElement | null> | null>(null);

export function useScrollContainer(): RefObject<HTMLElement | null> | null {
  return useContext(ScrollContainerContext);
}

export interface VirtualWindow {
  start: number;
  end: number; // exclusive
  padTop: number;
  padBottom: number;
}

export function visibleRange(
  rows: number,
  rowHeight: number,
  listTop: number,
  scrollTop: number,
  viewport: number,
  overscan: number,
): VirtualWindow {
  // A list that just became shorter (a search) may still be scrolled past
  // its end until the browser moves the scroll back: its last rows show.
  const top = Math.min(scrollTop, Math.max(0, listTop + rows * rowHeight - viewport));
  const first = Math.floor((top - listTop) / rowHeight) - overscan;
  const last = Math.ceil((top + viewport - listTop) / rowHeight) + overscan;
  const start = Math.max(0, Math.min(rows, first));
  const end = Math.max(start, Math.min(rows, last));
  return { start, end, padTop: start * rowHeight, padBottom: (rows - end) * rowHeight };
}

export function useVirtualWindow(
  rows: number,
  rowHeight: number,
  container: RefObject<HTMLElement | null> | null,
  list: RefObject<HTMLElement | null>,
  overscan = 3,
): VirtualWindow {
  const enabled = rows * rowHeight > VIRTUAL_THRESHOLD_PX && !!container;
  const [view, setView] = useState({ scrollTop: 0, viewport: 1200, listTop: 0 });

  useEffect(() => {
    const box = container?.current;
    if (!enabled || !box) return;
    const update = () => {
      const el = list.current;
      const listTop = el ? el.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop : 0;
      setView((old) =>
        old.scrollTop === box.scrollTop && old.viewport === box.clientHeight && old.listTop === listTop
          ? old
          : { scrollTop: box.scrollTop, viewport: box.clientHeight, listTop },
      );
    };
    update();
    box.addEventListener("scroll", update, { passive: true });
    const resize = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(update);
    resize?.observe(box);
    return () => {
      box.removeEventListener("scroll", update);
      resize?.disconnect();
    };
  }, [enabled, container, list]);

  if (!enabled) return { start: 0, end: rows, padTop: 0, padBottom: 0 };
  return visibleRange(rows, rowHeight, view.listTop, view.scrollTop, view.viewport, overscan);
}

// The width of an element, kept current.
export function useWidth(ref: RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(0);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    setWidth(el.clientWidth);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
  return width;
}
